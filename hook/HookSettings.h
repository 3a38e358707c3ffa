#pragma once
// The boss key as the settings file holds it. The smart keys' switch is asked of the main
// window when a smart key is pressed.

#include "hook/KeyCombos.h"

#include <string>

namespace pw::hook {

// `Use boss key`, `Boss Key 1` and `Boss Key 2` of the "General" section; a missing file, key
// or number reads as the program's default (on, Alt, Spacebar).
TBossKeySetting ReadBossKeySetting(const std::string& settingsFile);

} // namespace pw::hook
