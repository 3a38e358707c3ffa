#pragma once
// Installing a font file that the program ships.

#include "platform/System.h"
#include "platform/WindowSystem.h"

#include <string>

namespace pw {

// Copies the file into the fonts folder of the Windows directory (overwriting; a failed copy
// is ignored), registers the copy and, when that succeeds, tells every top-level window.
void InstallFont(platform::System& system, platform::WindowSystem& windows, const std::string& fontFile);

} // namespace pw
