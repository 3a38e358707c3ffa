#pragma once
// Start-up entry, system version tests and name, version information of a program file,
// the Windows user name and the command-line switch lookup.

#include "platform/Registry.h"
#include "platform/System.h"

#include <string>
#include <string_view>
#include <vector>

namespace pw {

// The per-user start-up key and the value name the program uses in it.
inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValueName = "Harbenwood' Popwarden";

// Writes name = command under the Run key when `enable`, else deletes the value (a missing
// value is fine). Registry errors reach the caller.
void SetRunAtStartup(platform::Registry& registry, bool enable, const std::string& name, const std::string& command);
// The program path of the entry (the part between the first two double quotes when the
// data starts with one, else the whole data), followed by " (Non existent!)" when no file
// lies there; empty when the value does not exist.
std::string GetRunAtStartup(platform::Registry& registry, const std::string& name);

std::string GetWindowsName(platform::System& system);
bool IsWinNT(platform::System& system);
bool IsWin2000OrLater(platform::System& system);
bool IsWinME(platform::System& system);
bool IsWin95OrNT4(platform::System& system);
bool IsWinXP(platform::System& system);

// Fills `list` with "Name=Value" lines for the standard version items and the `extra` names
// found in the file's version resource; false (list empty) when the file has none.
bool ReadVersionInfo(platform::System& system, const std::string& file, const std::vector<std::string>& extra,
                     std::vector<std::string>& list);
// Value of the first line whose name equals `name` without regard to case (at most 256
// characters); empty when none does.
std::string GetVersionValue(std::string_view name, const std::vector<std::string>& list);

// The logged-on user's name. When the system cannot give a name that is usable as a folder
// name (unreadable, empty, longer than the 253 characters the buffer holds, ".", "..", or
// containing a path separator or a zero) the result is kUnknownUserName, so the per-user data
// folder stays below the "settings" folder.
inline constexpr const char* kUnknownUserName = "Default";
std::string WindowsUserName(platform::System& system);

// Index of the first argument after the program path (args[0]) that equals `name` without
// regard to case, or -1.
int FindSwitch(const std::vector<std::string>& args, std::string_view name);

} // namespace pw
