/*
 * Runs one round of window checking per timer tick: it follows the user's presence, refreshes the
 * window list, lets the smart engine and then the lists judge the entries, and shows the outcome
 * in the tray and the open view. Hits travel through the round in a TickFlags. EarlyPass does the
 * list part outside that round and leaves its results in Judged_ and EarlyFlags_, which the next
 * ListPass takes over so that nothing is judged twice. Questions to the user run events in the
 * middle of a tick, so Running_, Asking_ and EarlyRunning_ decide who may enter.
 */
#include "core/ScanCycle.h"

#include "base/Saturating.h"
#include "core/AwayState.h"
#include "core/BlexItems.h"
#include "core/BossAndSmartKeys.h"
#include "core/IEList.h"
#include "core/ListMatching.h"
#include "core/ScoreWindow.h"
#include "core/Settings.h"
#include "core/SmartEngine.h"
#include "base/TextUtil.h"
#include "core/Trash.h"
#include "core/WindowInfo.h"
#include "platform/ProfileFile.h"
#include "platform/System.h"
#include "platform/WindowSystem.h"
#include "system/Win32Calls.h"

#include <charconv>
#include <cstdlib>
#include <optional>
#include <utility>

namespace pw {

namespace {

constexpr const char* kUptimeSection = "General";

// The whole text must be one unsigned 32-bit number: "12a", "-1", " 5" and "4294967296" all give
// nothing, because from_chars skips no blanks, takes no minus for an unsigned type and reports
// overflow.
std::optional<std::uint32_t> ParseUptime(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    std::uint32_t value = 0;
    const char* first = text->data();
    const char* last = first + text->size();
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last) return std::nullopt;
    return value;
}

const char* const kWelcomeBackText = "While you were away, Popwarden had some messages from which you should know of!";
const char* const kWelcomeBackQuestion = "Would you like to view these messages now?";

const char* const kShorterNoticeQuestion =
    "The Popwarden smart engine has killed more than 5 windows for you since you started using Popwarden. We can "
    "imagine you don't want to see the balloon hint every time for 25 seconds. Therefor you can decrease or disable "
    "it in the settings screen. \r\rFor now, would you like Popwarden to decrease this timeout to 3 seconds?";

const char* const kSafeSmartOffTitle = "Safe smart diabled!";
const char* const kSafeSmartOffText =
    "You've chosen to disable the safe smart mode of the smart engine. You can re-enable the smart engine by checking "
    "it in the smart engine page of the settings screen!";

const char* const kUnreadableBrowserTitle = "Restart your browser";
std::string UnreadableBrowserText(const std::string& browser) {
    return browser + " was started before Popwarden, so Popwarden cannot read the addresses of its windows. "
                     "Close " + browser + " and start it again to let Popwarden check its pop-ups by address too.";
}

const char* const kSmartKillTitle = "CTRL+SHIFT+BACKSPACE";
const char* const kSmartKillText =
    "The smart engine has killed a pop-up. If this was a pop-up you didn't want to be killed, press "
    "CTRL+SHIFT+BACKSPACE to restore it!\n\rYou could also hold CTRL while the window is about to be opened. Then "
    "Popwarden will not check the window at all.";

const char* const kSmartKillTitleNoKeys = "Pop-up killed by the smart engine";
const char* const kSmartKillTextNoKeys =
    "The smart engine has killed a pop-up. If this was a pop-up you didn't want to be killed, restore it from "
    "the trash list (\"Trashed\"), or with the key your desktop runs \"popwarden --smart-undo\" for.\n\rYou could "
    "also hold CTRL while you click what opens it. Then Popwarden will not check the window at all.";

const char* const kAutoKillReasons =
    "This is an 'auto killed window', this means this window was opened when you held both CTRL and ALT...";

// Scores the entry and stores the points and report in it; returns the score to compare.
std::int32_t ScoreEntry(TWindowInfo& e, bool ignoreAge, platform::WindowSystem& ws, const TSmartEngine& engine,
                        const TScoreOptions& options) {
    // Points come from the caption as listed; only matching and the trash use the display caption.
    const TScoreInput input{.Handle = e.Handle, .Caption = e.Caption, .URL = e.URL, .Age = e.Age()};
    const TWindowScore s = ScoreWindow(ws, engine, input, ignoreAge, options);
    // A scoring without points leaves those of the previous scoring in the entry, while the
    // reasons are replaced each time.
    if (s.Points) e.Points = *s.Points;
    e.Reasons = s.Reasons;
    return s.Result;
}

std::string ListMatchReasons(const char* listName, const std::string& original, const std::string& match) {
    return std::string("[Item found on ") + listName + "]\r\nOriginal\t" + original + "\r\n" + "Match" + "\t" + match;
}

// Reads the entry's detail text before the caller overwrites Reasons with the result, so the call
// has to come before that assignment.
std::string ExclusionReasons(const TWindowInfo& e, const char* listName, const std::string& match) {
    return e.DetailText() + "\r\n" + "...but this window is not killed because it's also found on the " + listName +
           "!" + "\r\n" + "Match" + "\t" + match;
}

} // namespace

// The options are a snapshot: a setting changed by a question in the middle of a smart pass
// reaches the scoring only at the next pass.
TScoreOptions ScoreOptionsOf(const TSettings& s, const TBossMode& boss, platform::System& system) {
    TScoreOptions o;
    o.WindowsHidden = !boss.WindowsVisible();
    o.DisableSmartAfterAWhile = s.DisableSmartAfterAWhile();
    o.TimeBeforeDisabling = s.TimeBeforeDisabling();
    o.DetectImagePopups = s.DetectImagePopups();
    o.SmartBanner = s.SmartBanner();
    o.SmartBannerMinFactor = s.SmartBannerMinFactor();
    o.SmartBannerMaxFactor = s.SmartBannerMaxFactor();
    o.SmartSize = s.SmartSize();
    o.IsWinNT = IsWinNT(system);
    return o;
}

namespace {

// The second value must equal the first XOR the mask. If either is missing, is not a number or
// does not fit the other, the result is 0, so the next record of an uptime above 0 replaces both.
std::uint32_t StoredUptime(const platform::ProfileFile& ini) {
    const auto uptime = ParseUptime(ini.readValue(kUptimeSection, kUptimeKey));
    const auto check = ParseUptime(ini.readValue(kUptimeSection, kUptimeCheckKey));
    if (!uptime || !check || (*uptime ^ kUptimeCheckMask) != *check) return 0;
    return *uptime;
}

} // namespace

std::uint32_t ReadHighestUptime(const std::string& settingsFile) {
    return StoredUptime(platform::ProfileFile(settingsFile));
}

void RecordHighestUptime(const std::string& settingsFile, std::uint32_t uptime) {
    // One read of the file for the comparison and the write.
    platform::ProfileFile ini(settingsFile);
    if (StoredUptime(ini) >= uptime) return;
    // The number and its check value belong in one batch: a new number beside an old check value
    // would read back as 0.
    ini.beginBatch();
    ini.writeString(kUptimeSection, kUptimeKey, std::to_string(uptime));
    ini.writeString(kUptimeSection, kUptimeCheckKey, std::to_string(uptime ^ kUptimeCheckMask));
    ini.commitBatch();
}

// The age marks in the switch win over both the points and the time limit. With a limit of 30, an
// unmarked window of age 31 reads "(window excluded)" and one of age 30 still shows its points.
std::string ScanStatusText(const TWindowInfo& e, const TSettings& s) {
    std::string text = IntToStr(e.Points);
    if (s.DisableSmartAfterAWhile() && (e.Age() > s.TimeBeforeDisabling() || e.Age() == age_mark::Restored))
        text = "(window excluded)";
    switch (e.Age()) {
    case age_mark::Restored:
        return "(restored window)";
    case age_mark::NoCheck:
        return "(no check window)";
    case age_mark::AutoKill:
        return "(auto kill window)";
    case age_mark::IgnoredBySafeSmart:
        return "(ignored by safe smart!)";
    default:
        return text;
    }
}

// Kinds and icons are numbered differently (1, 2, 3 become 2, 3, 1), so a kind cannot serve as an
// icon index. An unknown kind gets the icon of kind 0.
int StateIconOfKind(std::uint8_t kind) {
    switch (kind) {
    case 0:
        return 0;
    case 1:
        return 2;
    case 2:
        return 3;
    case 3:
        return 1;
    default:
        return 0;
    }
}

// Setting the age back to 0 brings windows past the smart engine's time limit under its judgement
// again. Negative ages are left as they are, because they take a window out of the ordinary
// checks.
void ExcludeFromExclusion(TIEList& list) {
    for (int i = 0; i < list.Count(); ++i) {
        TWindowInfo& e = list.Items(i);
        if (e.Age() >= 0) e.SetAge(0);
    }
}

bool ExcludeFromExclusionEnabled(const TIEList& list) {
    return list.Count() >= 1;
}

void BringSuspectForward(platform::WindowSystem& windows, Hwnd window) {
    // A window without a placement, or with other placement flags, is not shown anew but is still
    // raised below.
    const auto placement = windows.placement(window);
    if (placement && (placement->Flags == 0 || placement->Flags == TWindowPlacement::WPF_RESTORETOMAXIMIZED))
        windows.showWindow(window, ShowCommand::ShowNormal);
    for (int i = 0; i < 4; ++i) {
        windows.bringWindowToTop(window);
        windows.setForegroundWindow(window);
    }
}

TImage CaptureWindow(platform::WindowSystem& windows, Hwnd window) {
    const auto rect = windows.windowRect(window);
    // A window that has gone has no rectangle, and the caller gets an empty image.
    if (!rect) return {};
    return windows.captureScreenRect(*rect);
}

TScanCycle::TScanCycle(TScanBindings bindings, TScanUi ui) : B_(bindings), Ui_(ui) {}

// Switching off does not stop the timer: the next tick finds Enabled_ false and sets the grey
// background and the off icon itself.
void TScanCycle::EnabledExecute() {
    Enabled_ = !Enabled_;
    if (Enabled_) {
        Ui_.Timer.start();
        Ui_.View.setOpenBackground(B_.Settings.ListBackground());
    }
    Ui_.TrayIcon.redraw();
    EnabledUpdate();
}

void TScanCycle::EnabledUpdate() {
    Ui_.TrayIcon.setHint(Enabled_ ? kTrayHintRunning : kTrayHintDisabled);
}

void TScanCycle::Tick() {
    ++TickCounter_;
    HideExpiredSmartNotice();
    // The timer rests while the tick runs, since a question inside it handles events and could
    // otherwise start further ticks. Each way out, the exception included, has to start it again.
    Ui_.Timer.stop();
    // The old value is kept and put back, so a tick nested in another one does not clear the mark
    // of the outer tick.
    const bool nested = std::exchange(Running_, true);
    try {
        RunTick();
    } catch (...) {
        Running_ = nested;
        Ui_.Timer.start();
        throw;
    }
    Running_ = nested;
    Ui_.Timer.start();
}

void TScanCycle::HideExpiredSmartNotice() {
    // A start of 0 stands for no notice being timed.
    if (B_.NoticeClock.Start == 0) return;
    // Unsigned subtraction stays right when the tick counter wraps: from 4294967290 to 10 gives
    // 16.
    const std::uint32_t elapsed = B_.System.tickCount() - B_.NoticeClock.Start;
    // The product is taken in 64 bits, so a large timeout cannot overflow. A timeout of 3 hides
    // the balloon once more than 3000 ticks have passed.
    if (static_cast<std::int64_t>(elapsed) > std::int64_t{B_.Settings.SmartHintTimeout()} * 1000) {
        B_.NoticeClock.Start = 0;
        Ui_.TrayIcon.hideBalloon();
    }
}

void TScanCycle::TrackMouse() {
    B_.Away.PollDesktop();
    const TPoint p = B_.Windows.cursorPos();
    // Travel adds up over the ticks, horizontal and vertical apart: moves of 60 across and 30 down
    // make 90, and 11 more later make 101, which counts as activity. The 64-bit differences cannot
    // overflow for 32-bit coordinates.
    MouseTravel_ += std::llabs(std::int64_t{p.X} - LastCursor_.X) + std::llabs(std::int64_t{p.Y} - LastCursor_.Y);
    LastCursor_ = p;
    if (MouseTravel_ > 100) {
        MouseTravel_ = 0;
        B_.Away.UserActivity();
    }
}

void TScanCycle::WelcomeBack() {
    if (!B_.Away.Returned()) return;
    // Cleared before the callback and the question, so that neither a failure nor a nested tick
    // greets the user twice for one return.
    B_.Away.ClearReturned();
    if (B_.UserReturned) B_.UserReturned();
    if (B_.AwayQueue.empty()) return;

    std::string name = B_.Settings.Username();
    // The placeholder name gives way to the system's user name, and if that is empty too the
    // greeting goes without a name.
    if (SameText(name, "ANONYMOUS")) name = WindowsUserName(B_.System);
    const std::string text = (name.empty() ? std::string("Welcome back. ") : "Welcome back, " + name + ". ") +
                             kWelcomeBackText + "\r\r" + kWelcomeBackQuestion;
    // The queue is emptied whatever happens, so one failing question does not repeat forever.
    std::vector<std::string> queued;
    queued.swap(B_.AwayQueue);
    // With any answer but Yes the messages are dropped together with the local vector.
    if (Ui_.UserDialogs.messageBox(text, "Confirmation", MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes)
        Ui_.Main.showAwayMessages(queued);
}

// Both RunTick and EarlyPass call this before they look at the windows, so a changed setting holds
// from the next look on.
void TScanCycle::ApplyBrowserSettings() {
    B_.List.SetCaptionCheck(B_.Settings.IECheck());
    const auto& browsers = B_.Settings.WatchedBrowsers();
    B_.Windows.setWatchedBrowsers(browsers);
    std::vector<std::string> suffixes;
    for (const auto& b : browsers)
        suffixes.push_back(b.Suffix);
    B_.List.SetBrowserSuffixes(std::move(suffixes));
}

void TScanCycle::TellUnreadableBrowsers() {
    const auto names = B_.Windows.takeUnreadableBrowsers();
    // The user is told once in the life of this object, and about the first browser only, even
    // when several are named.
    if (names.empty() || UnreadableTold_) return;
    UnreadableTold_ = true;
    Ui_.UserNotices.ShowNotice(kUnreadableBrowserTitle, UnreadableBrowserText(names.front()), NoticeIcon::Warning,
                               false);
}

// Presence, greeting and uptime are handled even while checking is switched off; the rest needs
// Enabled_. The settings must be applied before Refresh, and the smart pass comes before the
// lists.
void TScanCycle::RunTick() {
    TrackMouse();
    WelcomeBack();
    // Every tenth tick is enough, as each call reads the settings file.
    if (TickCounter_ % 10 == 0) RecordHighestUptime(B_.Settings.FileName(), B_.System.tickCount());

    if (!Enabled_) {
        Ui_.View.setOpenBackground(kButtonFaceColour);
        Ui_.TrayIcon.setImage(tray_image::KillerOff);
        return;
    }

    TickFlags flags;
    ApplyBrowserSettings();
    B_.List.Refresh([this](std::int32_t age) { return HungStateMatters(age); });
    TellUnreadableBrowsers();
    if (B_.Settings.UseSmart()) SmartPass(flags);
    ListPass(flags);
    UpdateTray(flags);
    if (!Ui_.Main.isVisible()) return;
    if (flags.Killed) Ui_.View.pageChanged();
    UpdateOpenView(flags);
}

bool TScanCycle::HungStateMatters(std::int32_t age) {
    // On screen the open-windows view shows it (a minimised window or another page shows
    // nothing); a window marked to be killed must not be closed hung; the smart engine never
    // kills a hung window, so it matters while the engine judges.
    if (age == age_mark::AutoKill || Ui_.Main.showsOpenWindows()) return true;
    const TSettings& s = B_.Settings;
    if (!s.UseSmart()) return false;
    // The same age limit as in SmartPass: with a limit of 30, ages 0 to 30 matter and 31 does not.
    // Changing one test without the other would leave hung windows unnoticed by the engine.
    return !s.DisableSmartAfterAWhile() || (age >= 0 && age <= s.TimeBeforeDisabling());
}

// For each window the score is held against the sensitivity, then the exclusion lists, then the
// age and hung tests, and last the user's answer if safe smart is on. Only what passes them all is
// put in the trash and killed.
void TScanCycle::SmartPass(TickFlags& flags) {
    TSettings& s = B_.Settings;
    const TScoreOptions options = ScoreOptionsOf(s, B_.Boss, B_.System);
    // By index and handle: a modal question lets other commands run, and one of them may
    // refresh the list under us.
    for (int i = 0; i < B_.List.Count(); ++i) {
        TWindowInfo* e = &B_.List.Items(i);
        const std::int32_t score = ScoreEntry(*e, false, B_.Windows, B_.Engine, options);
        if (score < s.SmartSensitivity()) continue;

        // The caption list is asked first, so a window on both exclusion lists counts as a
        // detection for the caption only. The count rises at each tick on which the window scores
        // high enough.
        if (int x = MatchEnabledListItem(e->DisplayCaption(), *B_.Lists.CaptionExclusionlist); x >= 0) {
            TBlexItem& item = B_.Lists.CaptionExclusionlist->Items(x);
            item.SetDetections(PlusOneSaturated(item.Detections()));
            flags.CaptionExclHit = true;
            continue;
        }
        if (int x = MatchEnabledListItem(e->URL, *B_.Lists.URLExclusionlist); x >= 0) {
            TBlexItem& item = B_.Lists.URLExclusionlist->Items(x);
            item.SetDetections(PlusOneSaturated(item.Detections()));
            flags.URLExclHit = true;
            continue;
        }
        // A score this high is not killed, but it comes after the exclusion lists so that their
        // hits are still counted.
        if (score >= 10000) continue;
        // With the time limit on, a window is judged only from age 0 up to the limit; negative
        // ages are passed over.
        if (s.DisableSmartAfterAWhile() && (e->Age() > s.TimeBeforeDisabling() || e->Age() < 0)) continue;
        if (e->URL == kUrlHung) continue;

        // A window holding other pages too is not closed for this one: nothing to ask about.
        const bool closable = B_.Windows.pageCount(e->Handle) == 1;
        if (s.SafeSmart() && closable) {
            const Hwnd handle = e->Handle;
            const bool kill = ConfirmSmartKill(*e, flags);
            // The pointer from before the question may be dead, so the entry is looked up again by
            // handle. If the window has left the list there is nothing to kill or mark.
            e = B_.List.FindByHandle(handle);
            if (!e) continue;
            if (!kill) {
                e->SetAge(age_mark::IgnoredBySafeSmart);
                continue;
            }
        }

        // Scored again without regard to age. The result is not used: the call is there for the
        // points and reasons it stores in the entry before the detail text is taken for the trash.
        ScoreEntry(*e, true, B_.Windows, B_.Engine, options);
        const TTrashItem& item =
            B_.Trash.Add(e->Handle, e->DisplayCaption(), e->URL, trash_engine::Smart, B_.System.now(), e->DetailText());
        // The trash entry is made before the kill, while the window can still be looked at.
        e->Kill(s.SoundToPlay());
        flags.Killed = true;
        if (!item.Note.empty()) continue; // left open: no undo to offer

        // This may open another question, during which the list can change, so the entry must not
        // be used after this call.
        OfferShorterNotice();
        // No kill notice in a tick that has already told the user that safe smart was switched
        // off.
        if (!flags.SafeSmartOff)
            Ui_.UserNotices.ShowNotice(KeysWatched_ ? kSmartKillTitle : kSmartKillTitleNoKeys,
                                       KeysWatched_ ? kSmartKillText : kSmartKillTextNoKeys, NoticeIcon::Information,
                                       true);
    }
}

// An earlier remembered answer for the same caption and address is used without asking, and the
// close list wins if both lists hold the key. The main window is hidden meanwhile and gets its
// former visibility back on each way out, by exception too.
bool TScanCycle::ConfirmSmartKill(TWindowInfo& e, TickFlags& flags) {
    TSettings& s = B_.Settings;
    // Built before the question, because the entry may be gone when the answer is to be
    // remembered.
    const std::string key = e.DisplayCaption() + ".." + e.URL;
    // A remembered decision sets only Decision, so the defaults of the other fields decide what
    // happens with them below.
    TSafeSmartAnswer answer;
    const bool mainVisible = Ui_.Main.isVisible();
    Ui_.Main.setVisible(false);
    try {
        if (IndexOfText(s.SafeSmartCloseList, key) >= 0) {
            answer.Decision = TSafeSmartDecision::Close;
        } else if (IndexOfText(s.SafeSmartIgnoreList, key) >= 0) {
            answer.Decision = TSafeSmartDecision::Ignore;
        } else {
            // The question is about this window only: the lists go on killing meanwhile.
            Asking_ = true;
            answer = Ui_.SafeSmart.ask({e.Handle, e.DisplayCaption(), e.URL, e.DetailText()});
            Asking_ = false;
        }
    } catch (...) {
        Asking_ = false;
        Ui_.Main.setVisible(mainVisible);
        throw;
    }
    Ui_.Main.setVisible(mainVisible);
    // `e` may have gone with a refresh during the question: only the answer counts from here.
    const bool close = answer.Decision == TSafeSmartDecision::Close;
    // SmartPass reads this setting anew for each window, so the windows left in the same pass are
    // handled without a question.
    if (!answer.SafeSmartEnabled) {
        s.SetSafeSmart(false);
        flags.SafeSmartOff = true;
        Ui_.UserNotices.ShowNotice(kSafeSmartOffTitle, kSafeSmartOffText, NoticeIcon::Information, false);
    }
    if (answer.Remember) (close ? s.SafeSmartCloseList : s.SafeSmartIgnoreList).push_back(key);
    return close;
}

void TScanCycle::OfferShorterNotice() {
    TSettings& s = B_.Settings;
    // Asked from the sixth kill on, and only while the timeout is 25 or more. Yes and No both
    // switch SmartHints off, which ends the asking; Cancel changes nothing, so the question
    // returns after a later kill.
    if (!s.SmartHints() || s.SmartEngineKills() <= 5 || s.SmartHintTimeout() < 25) return;
    switch (Ui_.UserDialogs.messageBox(kShorterNoticeQuestion, "Confirmation", MsgIcon::Question,
                                       MsgButtons::YesNoCancel)) {
    case MsgResult::Yes:
        s.SetSmartHintTimeout(3);
        s.SetSmartHints(false);
        s.Save();
        break;
    case MsgResult::No:
        s.SetSmartHints(false);
        s.Save();
        break;
    default:
        break;
    }
}

// Takes over the early passes' flags, then judges the entries they have not judged. The flags must
// come in before the loop, since an excluded window further down may lower a blacklist flag again.
void TScanCycle::ListPass(TickFlags& flags) {
    // What an early pass found stands where its windows come in the list: at the top, where
    // new windows open.
    flags.CaptionBlackHit |= EarlyFlags_.CaptionBlackHit;
    flags.URLBlackHit |= EarlyFlags_.URLBlackHit;
    flags.CaptionExclHit |= EarlyFlags_.CaptionExclHit;
    flags.URLExclHit |= EarlyFlags_.URLExclHit;
    flags.Killed |= EarlyFlags_.Killed;
    // Emptied once merged, so that an early hit shows in one tick only.
    EarlyFlags_ = {};
    const std::string sound = B_.Settings.SoundToPlay();
    for (int i = 0; i < B_.List.Count(); ++i) {
        TWindowInfo& e = B_.List.Items(i);
        if (const Judged* j = JudgedEarly(e)) {
            // The early pass judged an entry of its own preview, so its reasons are copied to the
            // entry in the real list.
            e.Reasons = j->Reasons;
            continue;
        }
        ListJudge(e, flags, sound);
    }
    // What early passes judged during this tick's question may have opened after its refresh:
    // the next tick takes that over.
    std::erase_if(Judged_, [](const Judged& j) { return !j.DuringTick; });
    // A judgement made during this tick's question survives this pass with its mark removed and is
    // erased by the next one. A judgement made between ticks is erased right after its first pass.
    for (Judged& j : Judged_)
        j.DuringTick = false;
    B_.Windows.pagesJudged();
}

const TScanCycle::Judged* TScanCycle::JudgedEarly(const TWindowInfo& e) const {
    // All three must agree: a window that has since changed its caption or address is judged
    // afresh. The returned pointer holds only until Judged_ changes.
    for (const auto& j : Judged_)
        if (j.Handle == e.Handle && j.Caption == e.Caption && j.URL == e.URL) return &j;
    return nullptr;
}

// Answers what ListJudge would do without counting detections or touching the entry, so the
// conditions of the two must be changed together.
bool TScanCycle::ListWouldKill(const TWindowInfo& e) const {
    TBlexLists& lists = B_.Lists;
    if (e.Age() == age_mark::AutoKill) return true;
    if (e.Unchanged || e.Age() < 0) return false;
    const std::string caption = e.DisplayCaption();
    // Each exclusion list shields only from its own blacklist. A caption on both caption lists
    // does not save a window whose address is on the URL blacklist alone.
    if (MatchEnabledListItem(caption, *lists.CaptionBlacklist) >= 0 &&
        MatchEnabledListItem(caption, *lists.CaptionExclusionlist) < 0)
        return true;
    return MatchEnabledListItem(e.URL, *lists.URLBlacklist) >= 0 &&
           MatchEnabledListItem(e.URL, *lists.URLExclusionlist) < 0;
}

void TScanCycle::ListJudge(TWindowInfo& e, TickFlags& flags, const std::string& sound) {
    TBlexLists& lists = B_.Lists;
    const std::string caption = e.DisplayCaption();

    // A window marked this way is killed before any list is consulted, so exclusions do not save
    // it. The trash records it under the caption blacklist engine.
    if (e.Age() == age_mark::AutoKill) {
        e.Reasons = kAutoKillReasons;
        B_.Trash.Add(e.Handle, caption, e.URL, trash_engine::BlacklistCaption, B_.System.now(), e.DetailText());
        e.Kill(sound);
        return;
    }
    // Without this return a window that stays open would add a detection at every tick.
    if (e.Unchanged) return;

    if (int b = MatchEnabledListItem(caption, *lists.CaptionBlacklist); b >= 0 && e.Age() >= 0) {
        TBlexItem& item = lists.CaptionBlacklist->Items(b);
        flags.CaptionBlackHit = true;
        item.SetDetections(PlusOneSaturated(item.Detections()));
        e.Reasons = ListMatchReasons("caption blacklist", caption, item.Caption());
        if (int x = MatchEnabledListItem(caption, *lists.CaptionExclusionlist); x >= 0) {
            // Lowers the flag even if an earlier window raised it: of two caption matches, a
            // killed window followed by an excluded one leaves only the exclusion flag set.
            flags.CaptionBlackHit = false;
            flags.CaptionExclHit = true;
            e.Reasons = ExclusionReasons(e, "caption exclusion list", lists.CaptionExclusionlist->Items(x).Caption());
        } else {
            B_.Trash.Add(e.Handle, caption, e.URL, trash_engine::BlacklistCaption, B_.System.now(), e.DetailText());
            e.Kill(sound);
            flags.Killed = true;
        }
    }

    // Also reached by a window its caption exclusion has just spared, which can still be killed
    // for its address. A match here replaces the reasons written above.
    if (int b = MatchEnabledListItem(e.URL, *lists.URLBlacklist); b >= 0 && e.Age() >= 0) {
        TBlexItem& item = lists.URLBlacklist->Items(b);
        flags.URLBlackHit = true;
        item.SetDetections(PlusOneSaturated(item.Detections()));
        e.Reasons = ListMatchReasons("URL blacklist", e.URL, item.Caption());
        if (int x = MatchEnabledListItem(e.URL, *lists.URLExclusionlist); x >= 0) {
            flags.URLBlackHit = false;
            flags.URLExclHit = true;
            e.Reasons = ExclusionReasons(e, "URL exclusion list", lists.URLExclusionlist->Items(x).Caption());
        } else {
            B_.Trash.Add(e.Handle, caption, e.URL, trash_engine::BlacklistURL, B_.System.now(), e.DetailText());
            e.Kill(sound);
            flags.Killed = true;
        }
    }
}

bool TScanCycle::EarlyPass() {
    // During a tick this may run only while the safe smart question is open. At other moments the
    // tick is working on the same lists and flags itself.
    if (!Enabled_ || EarlyRunning_ || (Running_ && !Asking_)) return false;
    EarlyRunning_ = true;
    // Clears the mark on each way out, so an exception cannot shut out later early passes.
    struct Done {
        bool& running;
        ~Done() { running = false; }
    } done{EarlyRunning_};

    TSettings& s = B_.Settings;
    ApplyBrowserSettings();
    // What was there at the last look was judged then, or is left to the tick.
    const auto preview = B_.List.Preview(true);
    const std::string sound = s.SoundToPlay();
    // Filled when the first window needs scoring and then reused, so a pass with no candidate does
    // not pay for it.
    std::optional<TScoreOptions> options;
    bool judged = false;
    for (const auto& entry : preview) {
        TWindowInfo& e = *entry;
        if (JudgedEarly(e) || !ListWouldKill(e)) continue;
        // A window still being built (not shown yet, no address yet) is left to the tick,
        // which sees it whole: judged half-built, it would be judged again once complete.
        if (e.URL == kUrlHung || e.URL == kUrlNoUrl || !B_.Windows.isVisible(e.Handle)) continue;
        // A window the smart engine would act on is left to the tick, where the smart pass
        // comes first (and may ask the user, count an exclusion or save it from the list).
        if (s.UseSmart()) {
            if (!options) options = ScoreOptionsOf(s, B_.Boss, B_.System);
            // The same score and threshold as in SmartPass; a window that reaches it is left alone
            // here even if a list would kill it.
            if (ScoreEntry(e, false, B_.Windows, B_.Engine, *options) >= s.SmartSensitivity()) continue;
        }
        ListJudge(e, EarlyFlags_, sound);
        // Running_ is true here only during the tick's question, and that becomes DuringTick,
        // which keeps the judgement for one more ListPass.
        Judged_.push_back({e.Handle, e.Caption, e.URL, e.Reasons, Running_});
        judged = true;
    }
    // Shows the hit at once instead of at the next tick. The flags stay set until ListPass takes
    // them.
    if (judged) UpdateTray(EarlyFlags_);
    B_.Windows.pagesJudged();
    return judged;
}

// A blacklist hit outranks an exclusion hit when both occurred. The plain running image waits for
// an animation to end, while the two hit images do not.
void TScanCycle::UpdateTray(const TickFlags& flags) {
    if (flags.CaptionBlackHit || flags.URLBlackHit)
        Ui_.TrayIcon.setImage(tray_image::BlacklistKill);
    else if (flags.CaptionExclHit || flags.URLExclHit)
        Ui_.TrayIcon.setImage(tray_image::ExclusionSaved);
    else if (!Ui_.TrayIcon.isAnimating())
        Ui_.TrayIcon.setImage(tray_image::Running);
}

void TScanCycle::UpdateOpenView(const TickFlags& flags) {
    Views& view = Ui_.View;
    const std::pair<bool, TListKind> hits[] = {
        {flags.CaptionBlackHit, TListKind::CaptionBlacklist},
        {flags.URLBlackHit, TListKind::URLBlacklist},
        {flags.CaptionExclHit, TListKind::CaptionExclusion},
        {flags.URLExclHit, TListKind::URLExclusion},
    };
    // Only a list whose page is open is filled again, to show the raised detection counts.
    for (const auto& [hit, list] : hits)
        if (hit && view.isListPageActive(list)) view.fillListView(list);

    // A minimised window shows no rows: they catch up at the first tick it is on screen.
    if (!Ui_.Main.onScreen()) return;
    const int count = B_.List.Count();
    // A different number of rows or a changed caption rebuilds the view as a whole; a changed
    // address or status is written into its row, and only when it differs.
    bool rebuild = view.openRowCount() != count;
    for (int i = 0; !rebuild && i < count; ++i) {
        TWindowInfo& e = B_.List.Items(i);
        const TOpenWindowRow row = view.openRow(i);
        if (row.Caption != e.DisplayCaption()) {
            rebuild = true;
            break;
        }
        if (row.URL != e.URL) view.setOpenRowURL(i, e.URL);
        const std::string status = ScanStatusText(e, B_.Settings);
        if (row.Status != status) view.setOpenRowStatus(i, status);
        // The row is tied to the present entry each time, since the entry at this index may be
        // another object than at the last tick.
        view.attachOpenRow(i, &e);
    }
    if (!rebuild) return;
    // The selection is remembered by window and before the rebuild, because row positions may
    // shift.
    const Hwnd selected = view.selectedOpenWindow();
    std::vector<TOpenWindowRow> rows;
    std::vector<TWindowInfo*> entries;
    rows.reserve(static_cast<std::size_t>(count));
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        TWindowInfo& e = B_.List.Items(i);
        rows.push_back({.Caption = e.DisplayCaption(),
                        .URL = e.URL,
                        .Status = ScanStatusText(e, B_.Settings),
                        .StateIcon = StateIconOfKind(e.Kind),
                        .Kind = e.Kind,
                        .Handle = e.Handle});
        // Kept in step with rows: entries[i] is the entry shown in rows[i].
        entries.push_back(&e);
    }
    view.rebuildOpenRows(rows, entries, selected);
}

} // namespace pw
