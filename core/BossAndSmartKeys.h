#pragma once
// Boss mode (every browser window and the program out of sight and back) and the smart keys
// that the key hook module reports: kill the browser window in front, offer its URL for the
// URL blacklist, take the last kill back.

#include "base/DateTime.h"
#include "core/ScanPorts.h"
#include "platform/Types.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pw {

namespace platform {
class WindowSystem;
class System;
} // namespace platform

class Dialogs;
class EventLoop;
class TIEList;
class TSettings;
class TTrashItems;
struct TBlexLists;

class TBossMode {
  public:
    // False while boss mode is on.
    bool WindowsVisible() const { return WindowsVisible_; }
    // WM_USER+4: 1 while boss mode is on.
    int Query() const { return WindowsVisible_ ? 0 : 1; }

    // WM_USER+3. Hidden browser windows stay listed, so the toggle that ends boss mode finds
    // and shows them again. Errors of hiding to or restoring from the tray are ignored.
    void Toggle(TIEList& list, platform::WindowSystem& windows, MainWindow& main, Tray& tray);

  private:
    bool WindowsVisible_ = true;
};

inline constexpr const char* kBossKeyCaption = "Tha boss key";
inline constexpr const char* kBossKeyCaptionDisabled = "Tha boss key (NOT ENABLED!)";
inline constexpr const char* kBossKeyHint = "The boss key combo! It hides all internet explorer windows (including "
                                            "Popwarden) and when you press the key combo again, it'll come back!";
// actnBossKey's update handler: enabled with UseBossKey, caption by that.
struct TBossKeyActionState {
    bool Enabled = false;
    std::string Caption;
};
TBossKeyActionState BossKeyActionState(bool useBossKey);

// The browser window in front: a window of class "IEFrame" (without regard to case) whose
// caption, after cutting everything up to each " - ", equals `ieCheck` without regard to
// case; 0 otherwise.
Hwnd ForegroundBrowserWindow(platform::WindowSystem& windows, std::string_view ieCheck);

inline constexpr const char* kSmartKeyKillDetail =
    "You manually killed this window by using the smart key combo 'CTRL+SHIFT+K'...";
inline constexpr const char* kAddToBlacklistPrompt =
    "Enter the caption that the URL should match. When matching, it will be closed immediatly. Wildcards are "
    "allowed (see help for more information).";
inline constexpr const char* kAddToBlacklistCaption = "Add to blacklist";
// How long after a kill CTRL+SHIFT+BACKSPACE still takes it back.
inline constexpr double kUndoWindowSeconds = 25.0;

// WM_USER+12 (CTRL+SHIFT+K): kills the foreground browser window when it is listed now (the
// list is not refreshed first). Returns 1 when killed, else 0.
int SmartKeyKill(TIEList& list, TTrashItems& trash, platform::WindowSystem& windows, const TSettings& settings,
                 TDateTime now);

// WM_USER+13 (CTRL+SHIFT+B): offers the foreground browser window's URL for the URL
// blacklist. The main window is out of the way meanwhile and goes back behind the others
// afterwards. Returns 1 when the window was found, else 0.
int SmartKeyAddToBlacklist(TIEList& list, TBlexLists& lists, platform::WindowSystem& windows, const TSettings& settings,
                           MainWindow& main, AddToListPrompt& prompt);

struct TUndoServices {
    platform::WindowSystem& Windows;
    platform::System& System;
    Dialogs& UserDialogs;
    EventLoop& Events;
    TBlexLists& Lists;
    Views& View;
};

// WM_USER+2 (CTRL+SHIFT+BACKSPACE): reopens the newest trash entry and puts it on the
// exclusion lists when it was killed less than 25 seconds ago. Returns the reopened window,
// 0 when nothing was done or the restore failed.
Hwnd SmartKeyUndo(TTrashItems& trash, const TSettings& settings, TDateTime now, TUndoServices& services);

} // namespace pw
