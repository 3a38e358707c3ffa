#pragma once
// Reopening a killed window from the trash list in a new, hidden-started browser process.

#include "base/DateTime.h"
#include "platform/Types.h"

#include <string>
#include <string_view>

namespace pw {

namespace platform {
class WindowSystem;
class System;
} // namespace platform

class Dialogs;
class EventLoop;
struct TBlexLists;
struct TTrashItem;

struct TRestoreServices {
    platform::WindowSystem& Windows;
    platform::System& System;
    Dialogs& UserDialogs;
    EventLoop& Events;
    TBlexLists& Lists;
};

// The URL exclusion pattern of a killed window and whether its caption is excluded too:
// "http://" + host + "*" for an http address (the caption only when the address has no
// path), the address itself otherwise.
struct TExclusionPattern {
    std::string Pattern;
    bool ExcludeCaption = false;
};
TExclusionPattern ExclusionPattern(std::string_view url);

// The browser's command line for an address. The address is one quoted argument, so text
// taken from a web page cannot add arguments of its own.
std::string RestoreCommandLine(std::string_view browserPath, std::string_view url);

// Puts the window on the exclusion lists and switches off the blacklist items that killed it.
void ExcludeTrashItem(const TTrashItem& item, TBlexLists& lists, TDateTime now);

// Starts the browser hidden, finds its new window, moves it back where it was (hiding the
// address bar again when it had none) and marks it restored for the next refresh. Returns
// the new window, or 0 when the browser could not start or showed no window in time (then
// the user is told and the process is ended). A real browser's window is reopened instead by
// running its command with "--new-window" and the address as arguments (no command line, no
// shell), and its new window is moved back; a browser still starting is left to start. A kill
// that left its window open (other tabs in it) reopens nothing: that window is brought forward.
Hwnd RestoreTrashItem(const std::string& commandLine, const TTrashItem& item, bool exclude, TRestoreServices& services);

} // namespace pw
