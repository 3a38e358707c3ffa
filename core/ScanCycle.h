#pragma once
// The once-a-second scan: list the browser windows, score them with the smart engine, match
// them against the four lists, kill and record in the trash, and keep the tray icon and the
// open-windows view current. Also the housekeeping that rides on the tick: mouse activity,
// the welcome-back offer, the smart-kill notice time-out and the highest-uptime record.

#include "core/NoticesPort.h"
#include "core/Ports.h"
#include "core/ScanPorts.h"
#include "platform/Types.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pw {

namespace platform {
class WindowSystem;
class System;
} // namespace platform

class TAwayState;
class TBossMode;
class TIEList;
class TSettings;
class TSmartEngine;
class TTrashItems;
class TWindowInfo;
struct TBlexLists;
struct TScoreOptions;

// Start of the smart-kill notice showing (tick count), 0 when none. The notice side sets it
// when it shows a smart-kill notice; the tick clears it when SmartHintTimeout has passed.
struct TSmartNoticeClock {
    std::uint32_t Start = 0;
};

// The shared objects the tick works on; none is owned.
struct TScanBindings {
    TSettings& Settings;
    TTrashItems& Trash;
    TIEList& List;
    TSmartEngine& Engine;
    TBlexLists& Lists;
    std::vector<std::string>& AwayQueue;
    TAwayState& Away;
    const TBossMode& Boss;
    TSmartNoticeClock& NoticeClock;
    platform::WindowSystem& Windows;
    platform::System& System;
    // Called by the tick that notices the user's return (the update check's queued flag).
    std::function<void()> UserReturned = {};
};

// The user interface the tick reaches.
struct TScanUi {
    ScanTimer& Timer;
    Tray& TrayIcon;
    MainWindow& Main;
    Views& View;
    Notices& UserNotices;
    Dialogs& UserDialogs;
    SafeSmartPrompt& SafeSmart;
};

// Keys of the highest-uptime record in section "General" of the settings file.
inline constexpr const char* kUptimeKey = "Highest uptime";
inline constexpr const char* kUptimeCheckKey = "Highest uptime check";
inline constexpr std::uint32_t kUptimeCheckMask = 0x5A3C;

// The stored highest uptime, 0 when its check key does not match.
std::uint32_t ReadHighestUptime(const std::string& settingsFile);
// Writes `uptime` and its check when it is higher than the stored one.
void RecordHighestUptime(const std::string& settingsFile, std::uint32_t uptime);

// The "Smart detection" column of an entry.
std::string ScanStatusText(const TWindowInfo& entry, const TSettings& settings);
// State icon of a row by browser kind.
int StateIconOfKind(std::uint8_t kind);

inline constexpr const char* kEnabledActionCaption = "Popwarden enabled";
inline constexpr const char* kTrayHintRunning = "Hbw Popwarden!\r[up and running]";
inline constexpr const char* kTrayHintDisabled = "Hbw Popwarden!\r[disabled]";

inline constexpr const char* kExcludeExclusionCaption = "Exclude from exclusion";
inline constexpr const char* kExcludeExclusionHint =
    "Click here to let the smart engine 'think' all open windows are just opened, so the smart engine will scan them "
    "again!";
// "Exclude from exclusion": the smart engine judges every unmarked window again as if it had
// just opened. Enabled while at least one browser window is listed.
void ExcludeFromExclusion(TIEList& list);
bool ExcludeFromExclusionEnabled(const TIEList& list);

// What window scoring reads from the settings and the program state.
TScoreOptions ScoreOptionsOf(const TSettings& settings, const TBossMode& boss, platform::System& system);

// The safe-smart dialog's view of the suspect: shows it normally unless its placement says
// otherwise, then raises it and gives it the focus four times over (a window of another
// program does not always take the focus at the first request).
void BringSuspectForward(platform::WindowSystem& windows, Hwnd window);
// What the screen shows where the window is (empty when the window is gone).
TImage CaptureWindow(platform::WindowSystem& windows, Hwnd window);

class TScanCycle {
  public:
    TScanCycle(TScanBindings bindings, TScanUi ui);

    // One scan. The timer is stopped for its duration and started again when it ends, also
    // when an exception leaves it (the exception then goes on to the caller).
    void Tick();

    // Between ticks, as soon as windows appear or change: judges the windows the next tick
    // would find new or changed, as that tick would, but only those the lists (or CTRL+ALT)
    // would kill, and only when the smart engine would not act on them first. Everything
    // else is left to the tick, which counts nothing twice: it takes over what the early
    // pass found and does not judge its windows again. Ages, the tick counter and the
    // housekeeping stay with the tick. True when something was killed; does nothing while
    // the killer is off or another early pass is running, nor during a tick other than while
    // its safe-smart question waits for the user.
    bool EarlyPass();

    // actnPWEnabled: the killer is off until the first Execute.
    bool Enabled() const { return Enabled_; }
    void EnabledExecute();
    // The action's update handler.
    void EnabledUpdate();

    std::int64_t TickCounter() const { return TickCounter_; }

    // Whether the key watcher runs: without it no key undoes a smart kill unless the user's
    // desktop runs `popwarden --smart-undo` for one, and the notice must not name a dead key.
    void SetKeysWatched(bool watched) { KeysWatched_ = watched; }

  private:
    struct TickFlags {
        bool CaptionBlackHit = false;
        bool URLBlackHit = false;
        bool CaptionExclHit = false;
        bool URLExclHit = false;
        bool Killed = false;
        bool SafeSmartOff = false;
    };

    void RunTick();
    // Whether a listed window's hung state decides or shows something this tick; the others
    // are asked now and then only, which is what keeps an idle desktop quiet.
    bool HungStateMatters(std::int32_t age);
    // The caption check and the watched real browsers, from the live settings into the list
    // and the window system.
    void ApplyBrowserSettings();
    // Once per run: a watched browser was started without accessibility.
    void TellUnreadableBrowsers();
    void HideExpiredSmartNotice();
    void TrackMouse();
    void WelcomeBack();
    void SmartPass(TickFlags& flags);
    // The user's (or a remembered) decision, true for close. `entry` is not touched once the
    // question is up: other commands run meanwhile and may refresh the list.
    bool ConfirmSmartKill(TWindowInfo& entry, TickFlags& flags);
    void OfferShorterNotice();
    void ListPass(TickFlags& flags);
    void ListJudge(TWindowInfo& e, TickFlags& flags, const std::string& sound);
    bool ListWouldKill(const TWindowInfo& e) const;
    struct Judged;
    const Judged* JudgedEarly(const TWindowInfo& e) const;
    void UpdateTray(const TickFlags& flags);
    void UpdateOpenView(const TickFlags& flags);

    TScanBindings B_;
    TScanUi Ui_;
    bool Enabled_ = false;
    bool KeysWatched_ = true;
    std::int64_t TickCounter_ = 0;
    TPoint LastCursor_{};
    std::int64_t MouseTravel_ = 0;

    // What early passes did since the last tick: their windows (by handle, caption and URL)
    // with the report they got, and the flags their judgements set.
    struct Judged {
        Hwnd Handle;
        std::string Caption, URL, Reasons;
        bool DuringTick = false; // judged while a tick's safe-smart question was up
    };
    std::vector<Judged> Judged_;
    TickFlags EarlyFlags_;
    bool UnreadableTold_ = false;
    bool Running_ = false;      // a tick
    bool Asking_ = false;       // ...that waits for the user's safe-smart answer
    bool EarlyRunning_ = false;
};

} // namespace pw
