#pragma once
// Path macros that list items may contain ("{$WINDIR}", "{$WINSYSDIR}", "{$PROGRAM FILES}").

#include <string>
#include <string_view>

namespace pw::platform {
class System;
class Registry;
} // namespace pw::platform

namespace pw {

// Fills the macro table once at start-up. Throws ERegistryException when the
// "CurrentVersion" key cannot be opened.
void InitPathMacros(platform::System& system, platform::Registry& registry);
// Upper-cases the text and replaces every macro name by its value (not expanded again).
std::string ExpandPathMacros(std::string_view text);

} // namespace pw
