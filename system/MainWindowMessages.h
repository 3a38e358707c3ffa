#pragma once
// The main window's class and the numbered messages it answers: the one list that the program,
// its other instances and the key hook module all use.

#include "platform/Types.h"

#include <cstdint>

namespace pw {

inline constexpr const char* kMainWindowClass = "TfrmPopwardenMain";
inline constexpr std::intptr_t kPresenceAnswer = 54321;

namespace wm {
using pw::msg::WM_USER;
constexpr std::uint32_t Restore = WM_USER + 1;      // a second instance: bring the window forward
constexpr std::uint32_t UndoLastKill = WM_USER + 2; // key hook module, CTRL+SHIFT+BACKSPACE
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
constexpr std::uint32_t SmartKeysQuery = WM_USER + 14;   // key hook module: 1 when the smart keys are on
constexpr std::uint32_t SettingsQuery = WM_USER + 15;
constexpr std::uint32_t BossKeyQuery = WM_USER + 16;     // a desktop shortcut's command: 1 when the boss key is on
constexpr std::uint32_t UninstallCleanUp = WM_USER + 17;
} // namespace wm

} // namespace pw
