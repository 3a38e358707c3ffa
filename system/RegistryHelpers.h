#pragma once
// Registry values the program reads: the browser's registered location and single values.

#include "platform/Registry.h"

#include <optional>
#include <string>

namespace pw {

// The default value of the browser's App Paths key; empty when the key or value is missing.
std::string GetIELocation(platform::Registry& registry);

// Reads one value: a text or an integer. `out` is left as it was when the value does not exist.
// Throws ERegistryException with the system's text when the key cannot be opened.
void ReadRegistryValue(platform::Registry& registry, platform::RootKey root, const std::string& key,
                       const std::string& name, std::optional<platform::RegistryValue>& out);

} // namespace pw
