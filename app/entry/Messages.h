#pragma once
// The main window's class and messages (shared with the key hook module), and texts of the entry.

#include "system/MainWindowMessages.h"

namespace pw::app {

using pw::kMainWindowClass;
using pw::kPresenceAnswer;
namespace wm = pw::wm;

// Texts shared by the uninstall run and the uninstall clean-up.
inline constexpr const char* kStillRunningText =
    "Popwarden is still running. In order to do a clean uninstall, Popwarden needs to be closed.\r\r"
    "The uninstaller will now close Popwarden...";

} // namespace pw::app
