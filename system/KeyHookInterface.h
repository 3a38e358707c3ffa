#pragma once
// What the program and the key hook module agree on: the module's file name, its four entry
// points and one it may add (C linkage, looked up by name).

#include <cstdint>

namespace pw::keyhook {

inline constexpr const char* kModuleFileName = "PW_KeyHook.so";

inline constexpr const char* kInit = "Init";
inline constexpr const char* kSetSettings = "SetSettings";
inline constexpr const char* kHook = "DLLHook";
inline constexpr const char* kUnhook = "DLLUnhook";

// Once, right after loading: the main window's handle and the address of the program's settings
// object (meaningful only inside the program's process).
using InitFn = void (*)(std::uint64_t window, void* settings);
// After Init, and again whenever the settings were applied: the settings file's full path.
using SetSettingsFn = void (*)(const char* settingsFile);
// Starts watching the keyboard.
using HookFn = void (*)(std::uint64_t window);
// Stops watching; returns within a second, also when the display is gone.
using UnhookFn = void (*)();

// Optional, asked after "DLLHook": 1 when the keyboard is watched; 0 when it is not, with the
// reason in `why` (zero-terminated, cut to `size` bytes). A module without it counts as watching.
inline constexpr const char* kKeyboardWatched = "KeyboardWatched";
using KeyboardWatchedFn = int (*)(char* why, std::uint32_t size);

} // namespace pw::keyhook
