#pragma once
// The main window's class and the numbered messages it answers.

#include "platform/Types.h"

#include <cstdint>

namespace pw::app {

inline constexpr const char* kMainWindowClass = "TfrmPopwardenMain";
inline constexpr std::intptr_t kPresenceAnswer = 54321;

namespace wm {
using pw::msg::WM_USER;
constexpr std::uint32_t Restore = WM_USER + 1;      // a second instance: bring the window forward
constexpr std::uint32_t UndoLastKill = WM_USER + 2; // key hook module
constexpr std::uint32_t ToggleBoss = WM_USER + 3;   // boss key, key hook module, a second instance
constexpr std::uint32_t BossQuery = WM_USER + 4;    // a second instance: 1 in boss mode
constexpr std::uint32_t Presence = WM_USER + 5;     // answered with kPresenceAnswer
constexpr std::uint32_t UserActivity = WM_USER + 6; // scan tick, key hook module
constexpr std::uint32_t ApplyLayout = WM_USER + 7;  // layout and list colours
constexpr std::uint32_t Nothing8 = WM_USER + 8;
constexpr std::uint32_t Exit = WM_USER + 9; // the uninstall run
constexpr std::uint32_t Nothing11 = WM_USER + 11;
constexpr std::uint32_t KillForeground = WM_USER + 12;   // key hook module, CTRL+SHIFT+K
constexpr std::uint32_t AddForegroundUrl = WM_USER + 13; // key hook module, CTRL+SHIFT+B
constexpr std::uint32_t SmartKeysQuery = WM_USER + 14;
constexpr std::uint32_t SettingsQuery = WM_USER + 15;
constexpr std::uint32_t UninstallCleanUp = WM_USER + 17;
} // namespace wm

// Texts shared by the uninstall run and the uninstall clean-up.
inline constexpr const char* kStillRunningText =
    "Popwarden is still running. In order to do a clean uninstall, Popwarden needs to be closed.\r\r"
    "The uninstaller will now close Popwarden...";

} // namespace pw::app
