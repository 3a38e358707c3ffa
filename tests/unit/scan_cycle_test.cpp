/*
 * Drives the scan cycle over a simulated desktop and checks what a tick does to windows, lists,
 * trash, tray, notices and the open-windows view. A test fills the lists and settings, adds
 * windows, calls Tick and then reads the records kept by the fakes. The killer starts switched
 * off, so EnabledExecute has to run before a tick can kill anything. Simulated time and held keys
 * change only when a test sets them, which lets limits be tested to the millisecond. Most table
 * tests build a fresh world for each row, so counts and marks do not carry over. The away state
 * and the uptime record are also tested on their own, without a cycle.
 */
#include "core/ScanCycle.h"

#include "base/TextUtil.h"
#include "core/WindowActions.h"
#include "core/WindowInfo.h"
#include "platform/IdleMonitor.h"
#include "platform/ProfileFile.h"
#include "support/ScanFakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

using namespace pw;
using platform::sim::CloseBehaviour;
using platform::sim::IEWindowSpec;

namespace {

// Title of the notice for a smart kill that can be undone by key; the tests use it to tell that
// notice from the others.
const std::string kSmartNoticeTitle = "CTRL+SHIFT+BACKSPACE";

// Inherits the simulated world, so tests reach its parts by plain name. A test that declares its
// own ScanWorld works on that one and leaves the inherited one aside.
class ScanCycleTest : public ::testing::Test, protected test::ScanWorld {
  protected:
    ScanCycleTest() {
        settings.SetUseSmart(false);
        cycle.EnabledExecute();
        // Switching the killer on records a timer start of its own, which would upset the tests
        // that compare the whole event list.
        timer.events.clear();
    }

    // With safeSmart true the engine asks through the fake dialog before a kill; with false it
    // kills straight away.
    void SmartOn(bool safeSmart) {
        settings.SetUseSmart(true);
        settings.SetSafeSmart(safeSmart);
    }

    // Engine codes in the order the entries were added; 0 stands for a caption hit and 1 for a URL
    // hit.
    std::vector<int> TrashEngines() const {
        std::vector<int> out;
        for (int i = 0; i < trash.Count(); ++i)
            out.push_back(trash.Items(i).Engine);
        return out;
    }

    std::size_t Closes(Hwnd h) const { return desk.messageCount(h, msg::WM_CLOSE); }
    std::size_t Posts(Hwnd h) const { return desk.messageCount(h, msg::WM_CLOSE) + desk.messageCount(h, msg::WM_QUIT); }

    std::vector<std::string> NoticeTitles() const {
        std::vector<std::string> out;
        for (const auto& n : notices.shown)
            out.push_back(n.title);
        return out;
    }
};

// ---- List pass -------------------------------------------------------------------------

enum class Setup { None, Ctrl, Restored, Hung, DisabledItems };

// One window checked against one caption item and one URL item, with the traces a single tick must
// leave.
struct ListCase {
    const char* name;
    const char* title;
    const char* url;
    // An empty pattern means that no exclusion item is added at all.
    const char* captionExcl;
    const char* urlExcl;
    Setup setup;
    // One trash entry is expected per list that hit, so a window on both lists gives {0, 1}.
    std::vector<int> engines;
    // Number of WM_CLOSE messages, which differs from the number of trash entries when both lists
    // hit or the window hangs.
    std::size_t closes;
    int trayImage;
    // Blacklist counts rise even when an exclusion then spares the window.
    int captionBlackDetections, urlBlackDetections;
    const char* reasonsStart; // "" when the window keeps no list report
    const char* status;
};

// A window on both lists gets two trash entries but one close, and the URL report replaces the
// caption report. A hung window still gets its trash entry and the kill image, though nothing is
// posted to it. CTRL held at opening, or a restored window, skips the check, so not even the
// detection counts move.
TEST_F(ScanCycleTest, ListPassKillsExcludesAndSparesByTheListsAndMarks) {
    const char* const capReport = "[Item found on caption blacklist]\r\nOriginal\tBig Casino\r\nMatch\t*casino*";
    const char* const urlReport =
        "[Item found on URL blacklist]\r\nOriginal\thttp://ads.example.com/pop\r\nMatch\t*ads.example*";
    const ListCase cases[] = {
        {"caption blacklist",
         "Big Casino",
         "http://news.example.com/",
         "",
         "",
         Setup::None,
         {0},
         1,
         11,
         1,
         0,
         capReport,
         "0"},
        {"URL blacklist", "News", "http://ads.example.com/pop", "", "", Setup::None, {1}, 1, 11, 0, 1, urlReport, "0"},
        {"both lists: two entries, one close",
         "Big Casino",
         "http://ads.example.com/pop",
         "",
         "",
         Setup::None,
         {0, 1},
         1,
         11,
         1,
         1,
         urlReport,
         "0"},
        {"caption excluded",
         "Big Casino",
         "http://news.example.com/",
         "big*",
         "",
         Setup::None,
         {},
         0,
         10,
         1,
         0,
         "Caption\t: Big Casino\r\nURL\t: http://news.example.com/\r\n\r\n[Item found on caption blacklist]",
         "0"},
        {"URL excluded",
         "News",
         "http://ads.example.com/pop",
         "",
         "http://ads.example.com/*",
         Setup::None,
         {},
         0,
         10,
         0,
         1,
         "Caption\t: News\r\nURL\t: http://ads.example.com/pop\r\n\r\n[Item found on URL blacklist]",
         "0"},
        {"disabled items never match",
         "Big Casino",
         "http://ads.example.com/pop",
         "",
         "",
         Setup::DisabledItems,
         {},
         0,
         9,
         0,
         0,
         "",
         "0"},
        {"hung window: trash entry, nothing posted",
         "Big Casino",
         "",
         "",
         "",
         Setup::Hung,
         {0},
         0,
         11,
         1,
         0,
         "[Item found on caption blacklist]",
         "0"},
        {"opened with CTRL",
         "Big Casino",
         "http://ads.example.com/pop",
         "",
         "",
         Setup::Ctrl,
         {},
         0,
         9,
         0,
         0,
         "",
         "(no check window)"},
        {"restored",
         "Big Casino",
         "http://ads.example.com/pop",
         "",
         "",
         Setup::Restored,
         {},
         0,
         9,
         0,
         0,
         "",
         "(restored window)"},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScanWorld w;
        w.settings.SetUseSmart(false);
        w.cycle.EnabledExecute();
        // Disabled items stay in the list, so the count checks below can still read item 0 and
        // find 0.
        const bool enabled = c.setup != Setup::DisabledItems;
        w.lists.CaptionBlacklist->Add("*casino*", 0, 0, enabled, false);
        w.lists.URLBlacklist->Add("*ads.example*", 0, 0, enabled, false);
        if (*c.captionExcl) w.lists.CaptionExclusionlist->Add(c.captionExcl, 0, 0, true, false);
        if (*c.urlExcl) w.lists.URLExclusionlist->Add(c.urlExcl, 0, 0, true, false);
        // The browser's part is added to the title here, while the trash is expected to show the
        // title without it.
        const Hwnd h = w.desk
                           .addIEWindow({.caption = std::string(c.title) + " - Microsoft Internet Explorer",
                                         .url = c.url,
                                         .hung = c.setup == Setup::Hung})
                           .frame;
        // The key has to be down when the tick first meets the window, because that is when the
        // no-check mark is set.
        if (c.setup == Setup::Ctrl) w.desk.setKeyDown(vk::Control, true);
        // The handle exists only once the window has been added, and it must be on the list before
        // the first tick.
        if (c.setup == Setup::Restored) RestoredWindows().push_back(h);

        w.cycle.Tick();

        std::vector<int> engines;
        for (int i = 0; i < w.trash.Count(); ++i) {
            engines.push_back(w.trash.Items(i).Engine);
            EXPECT_EQ(w.trash.Items(i).Caption, c.title);
        }
        EXPECT_EQ(engines, c.engines);
        EXPECT_EQ(w.desk.messageCount(h, msg::WM_CLOSE), c.closes);
        // WM_QUIT is checked as well, since a kill could fall back on it when the window does not
        // answer.
        if (c.setup == Setup::Hung) {
            EXPECT_EQ(w.desk.messageCount(h, msg::WM_QUIT), 0u);
        }
        // The rows expect 11 after a blacklist hit that stands, 10 when an exclusion saved the
        // window and 9 when neither happened.
        EXPECT_EQ(w.tray.image(), c.trayImage);
        EXPECT_EQ(w.lists.CaptionBlacklist->Items(0).Detections(), c.captionBlackDetections);
        EXPECT_EQ(w.lists.URLBlacklist->Items(0).Detections(), c.urlBlackDetections);
        // The list pass does not count a hit on an exclusion item; the smart pass does.
        if (*c.captionExcl) {
            EXPECT_EQ(w.lists.CaptionExclusionlist->Items(0).Detections(), 0);
        }
        if (*c.urlExcl) {
            EXPECT_EQ(w.lists.URLExclusionlist->Items(0).Detections(), 0);
        }
        ASSERT_EQ(w.list.Count(), 1);
        const TWindowInfo& e = w.list.Items(0);
        if (*c.reasonsStart)
            EXPECT_TRUE(StartsText(c.reasonsStart, e.Reasons)) << e.Reasons;
        else
            EXPECT_EQ(e.Reasons, "");
        // The last trash entry is compared because with two hits the window's report is the one
        // written last.
        if (!c.engines.empty()) {
            EXPECT_EQ(w.trash.Items(w.trash.Count() - 1).Detail, e.DetailText());
        }
        ASSERT_EQ(w.views.rows.size(), 1u);
        EXPECT_EQ(w.views.rows[0].Status, c.status);
    }
}

// Compares the whole report, because the table above checks only its beginning. The caption and
// URL come first, then the blacklist hit, then the exclusion item that overruled it.
TEST_F(ScanCycleTest, ExclusionTextNamesTheExclusionItem) {
    lists.CaptionBlacklist->Add("*casino*", 0, 0, true, false);
    lists.CaptionExclusionlist->Add("Big*", 0, 0, true, false);
    AddIE("Big Casino", "http://news.example.com/");
    cycle.Tick();
    EXPECT_EQ(list.Items(0).Reasons,
              "Caption\t: Big Casino\r\nURL\t: http://news.example.com/\r\n\r\n[Item found on caption blacklist]\r\n"
              "Original\tBig Casino\r\nMatch\t*casino*\r\n...but this window is not killed because it's also found "
              "on the caption exclusion list!\r\nMatch\tBig*");
}

TEST_F(ScanCycleTest, TwoPopupsMatchingEachListAreKilledInOneTick) {
    lists.CaptionBlacklist->Add("*casino*", 0, 0, true, false);
    lists.URLBlacklist->Add("*ads.example*", 0, 0, true, false);
    // This window matches by URL alone and the next by caption alone, so each kill can be traced
    // to one list.
    const Hwnd byUrl = AddIE("Offer", "http://ads.example.com/1");
    const Hwnd byCaption = AddIE("Casino Night", "http://news.example.com/");
    const Hwnd innocent = AddIE("News", "http://news.example.com/");

    cycle.Tick();

    // The newest window is on top and listed first.
    EXPECT_EQ(TrashEngines(), (std::vector<int>{0, 1}));
    EXPECT_EQ(trash.Items(0).Caption, "Casino Night");
    EXPECT_EQ(trash.Items(1).URL, "http://ads.example.com/1");
    EXPECT_EQ(Closes(byUrl), 1u);
    EXPECT_EQ(Closes(byCaption), 1u);
    EXPECT_EQ(Closes(innocent), 0u);
    // Counts one per killed window here, as each matched a single list.
    EXPECT_EQ(settings.BlacklistsKills(), 2);
    EXPECT_EQ(tray.image(), tray_image::BlacklistKill);
    // Two kills in the same tick give one page change between them.
    EXPECT_EQ(views.pageChanges, 1);
}

// 2147483647 is the largest signed 32-bit value. The caption item starts there and the URL item
// one below, so the first tick brings both to the top and the second would overflow a plain
// increment.
TEST_F(ScanCycleTest, DetectionCountsStopAtTheirTop) {
    lists.CaptionBlacklist->Add("*casino*", 2147483647, 0, true, false);
    lists.URLBlacklist->Add("*ads.example*", 2147483646, 0, true, false);
    AddIE("Casino Night", "http://news.example.com/");
    AddIE("Offer", "http://ads.example.com/1");
    cycle.Tick();
    // New windows are needed for the second round, because a window that has not changed is not
    // checked or counted again.
    AddIE("Casino Night", "http://news.example.com/2");
    AddIE("Offer", "http://ads.example.com/2");
    cycle.Tick();
    EXPECT_EQ(lists.CaptionBlacklist->Items(0).Detections(), 2147483647);
    EXPECT_EQ(lists.URLBlacklist->Items(0).Detections(), 2147483647);
}

// The newer "Casino" is handled first and killed; "Safe Casino" comes after it and is excluded.
// The close already decided stands, but the tray ends up showing the exclusion.
TEST_F(ScanCycleTest, AnExclusionLaterInTheTickClearsAnEarlierWindowsBlacklistHit) {
    lists.CaptionBlacklist->Add("*casino*", 0, 0, true, false);
    lists.CaptionExclusionlist->Add("Safe*", 0, 0, true, false);
    AddIE("Safe Casino", "http://a.example.com/");
    const Hwnd killed = AddIE("Casino", "http://b.example.com/"); // listed first
    cycle.Tick();
    EXPECT_EQ(Closes(killed), 1u);
    EXPECT_EQ(tray.image(), tray_image::ExclusionSaved);
}

TEST_F(ScanCycleTest, UnchangedWindowsAreNotCheckedAgainButAutoKillRepeatsEveryTick) {
    lists.CaptionBlacklist->Add("*casino*", 0, 0, true, false);
    const Hwnd stubborn = AddIE("Casino", "http://a.example.com/");
    // The window has to survive its close, or the second tick would have nothing left to check.
    desk.setCloseBehaviour(stubborn, CloseBehaviour::Ignore);

    cycle.Tick();
    cycle.Tick();
    // Two ticks over the same caption and URL count as one hit and one trash entry.
    EXPECT_EQ(lists.CaptionBlacklist->Items(0).Detections(), 1);
    EXPECT_EQ(trash.Count(), 1);

    // A new caption makes the window count as changed, so it is matched, counted and closed once
    // more: two closes over three ticks.
    desk.setText(stubborn, "Casino 2 - Microsoft Internet Explorer");
    cycle.Tick();
    EXPECT_EQ(lists.CaptionBlacklist->Items(0).Detections(), 2);
    EXPECT_EQ(trash.Count(), 2);
    EXPECT_EQ(Closes(stubborn), 2u);

    // CTRL+ALT while a window opens: killed at once and again on every tick it survives.
    const Hwnd autoKill = AddIE("Anything", "http://c.example.com/");
    desk.setCloseBehaviour(autoKill, CloseBehaviour::Ignore);
    desk.setKeyDown(vk::Control, true);
    desk.setKeyDown(vk::Menu, true);
    cycle.Tick();
    // The keys are up before the next tick, so the second close can come only from the mark set
    // when the window was first seen.
    desk.setKeyDown(vk::Control, false);
    desk.setKeyDown(vk::Menu, false);
    cycle.Tick();
    EXPECT_EQ(Closes(autoKill), 2u);
    // Two entries from the stubborn window and two from the auto kill, one for each tick the
    // latter went through.
    ASSERT_EQ(trash.Count(), 4);
    for (int i : {2, 3}) {
        // An auto kill is filed under the caption engine although no list item matched; the
        // sentence at the end of the detail tells it apart.
        EXPECT_EQ(trash.Items(i).Engine, trash_engine::BlacklistCaption);
        EXPECT_TRUE(EndsText("This is an 'auto killed window', this means this window was opened when you held both "
                             "CTRL and ALT...",
                             trash.Items(i).Detail));
    }
    EXPECT_EQ(list.FindByHandle(autoKill)->Age(), age_mark::AutoKill);
    // Both windows ignore their close, so both are still listed.
    EXPECT_EQ(views.rows.size(), 2u);
}

// ---- Smart pass ------------------------------------------------------------------------

struct SmartCase {
    // A pop-up with a fixed base score, and the one condition that decides whether the smart
    // engine may kill it.
    const char* name;
    int sensitivity;
    const char* captionExcl;
    // With 0 no caption item is added, so the pop-up keeps its base score of 104.
    int captionPoints; // points of a caption point-list item "Popup"
    bool hung;
    bool killed;
    int exclusionDetections;
    int trayImage;
};

// The score is 104, so a sensitivity of 104 kills and 105 spares: reaching the value is enough. A
// total of 10000 or more is spared although it lies far above the sensitivity of 50, and so is a
// hung window.
TEST_F(ScanCycleTest, SmartPassKillsAtTheSensitivityUnlessExcludedHugeOrHung) {
    const SmartCase cases[] = {
        {"at the sensitivity", 104, "", 0, false, true, 0, 9},
        {"below the sensitivity", 105, "", 0, false, false, 0, 9},
        {"caption excluded", 50, "Pop*", 0, false, false, 1, 10},
        {"10000 points or more", 50, "", 10000, false, false, 0, 9},
        {"hung", 50, "", 0, true, false, 0, 9},
    };
    for (const SmartCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScanWorld w;
        w.cycle.EnabledExecute();
        w.settings.SetUseSmart(true);
        // Without this the engine would ask first, and the result would depend on the fake
        // dialog's answer.
        w.settings.SetSafeSmart(false);
        w.settings.SetSmartSensitivity(c.sensitivity);
        if (*c.captionExcl) w.lists.CaptionExclusionlist->Add(c.captionExcl, 0, 0, true, false);
        if (c.captionPoints) w.engine.CaptionChecks().Add("Popup", c.captionPoints, false);
        const Hwnd h = w.AddPopup("Popup", "about:blank", c.hung);

        w.cycle.Tick();

        EXPECT_EQ(w.desk.messageCount(h, msg::WM_CLOSE), c.killed ? 1u : 0u);
        EXPECT_EQ(w.trash.Count(), c.killed ? 1 : 0);
        EXPECT_EQ(w.settings.SmartEngineKills(), c.killed ? 1 : 0);
        // Unlike the list pass, the smart pass counts the hit on the exclusion item that spared
        // the window.
        if (*c.captionExcl) {
            EXPECT_EQ(w.lists.CaptionExclusionlist->Items(0).Detections(), c.exclusionDetections);
        }
        // A smart kill leaves the image at 9, the same as a tick that killed nothing.
        EXPECT_EQ(w.tray.image(), c.trayImage);
        EXPECT_EQ(w.notices.shown.size(), c.killed ? 1u : 0u);
        if (c.killed) {
            const TTrashItem& item = w.trash.Items(0);
            EXPECT_EQ(item.Engine, trash_engine::Smart);
            EXPECT_EQ(item.Caption, "Popup");
            EXPECT_EQ(item.URL, "about:blank");
            EXPECT_TRUE(StartsText("Caption\t: Popup\r\nURL\t: about:blank\r\n\r\n[General points]", item.Detail));
            // The total in the report must agree with the score that the sensitivity rows rely on.
            EXPECT_NE(item.Detail.find("Altogether we come to a total of 104 points"), std::string::npos);
            const auto& n = w.notices.shown[0];
            EXPECT_EQ(n.title, kSmartNoticeTitle);
            EXPECT_EQ(n.text, "The smart engine has killed a pop-up. If this was a pop-up you didn't want to be "
                              "killed, press CTRL+SHIFT+BACKSPACE to restore it!\n\rYou could also hold CTRL while "
                              "the window is about to be opened. Then Popwarden will not check the window at all.");
            EXPECT_EQ(n.icon, NoticeIcon::Information);
            // The smart flag sets this notice apart from others such as the one for safe smart
            // being switched off.
            EXPECT_TRUE(n.smart);
        }
    }
}

// ---- Hung test ---------------------------------------------------------------------------

struct HangCase {
    // A window that answers for a number of ticks and then hangs, under settings that decide how
    // soon the hang must be noticed.
    const char* name;
    bool mainVisible;
    bool openPageOnScreen; // not minimised, the open-windows page current
    bool useSmart;
    bool disableSmartAfterAWhile;
    bool autoKill; // opened with CTRL+ALT held, and it does not close when asked
    // Number of ticks the window lives before it hangs; 3 is still within the smart engine's age
    // limit and 8 is beyond it.
    int ageAtHang;
    bool seenAtOnce; // else only once its quiet time is up
};

// A window that starts hanging is seen hung at the next tick wherever that decides or shows
// something; elsewhere it is asked only now and then, so an idle desktop stays quiet.
TEST_F(ScanCycleTest, AWindowThatStartsHangingIsSeenAtOnceWhereItMatters) {
    // The rows pair up: a list on screen needs a fresh answer while a minimised one does not, and
    // in the tray the age counts only while the smart engine is on and set to stop after a while.
    const HangCase cases[] = {
        {"list on screen", true, true, false, true, false, 8, true},
        {"main window minimised or on another page", true, false, false, true, false, 8, false},
        {"minimised, young enough for the smart engine", true, false, true, true, false, 3, true},
        {"in the tray, young enough for the smart engine", false, true, true, true, false, 3, true},
        {"in the tray, the smart engine judges every age", false, true, true, false, false, 8, true},
        {"in the tray, marked to be killed", false, true, false, true, true, 8, true},
        {"in the tray, too old for the smart engine", false, true, true, true, false, 8, false},
        {"in the tray, smart engine off", false, true, false, true, false, 8, false},
    };
    constexpr std::string_view url = "http://news.example.com/";
    for (const HangCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScanWorld w;
        w.cycle.EnabledExecute();
        w.settings.SetUseSmart(c.useSmart);
        w.settings.SetSafeSmart(false);
        w.settings.SetDisableSmartAfterAWhile(c.disableSmartAfterAWhile);
        w.main.visible = c.mainVisible;
        w.main.openPageOnScreen = c.openPageOnScreen;
        // The keys must be held when the first tick sees the window, for that is what gives it the
        // auto kill mark.
        w.desk.setKeyDown(vk::Control, c.autoKill);
        w.desk.setKeyDown(vk::Menu, c.autoKill);
        const Hwnd h = w.AddIE("News", std::string(url));
        // The window marked for killing has to outlive its closes, so that it is still there to
        // hang.
        w.desk.setCloseBehaviour(h, CloseBehaviour::Ignore);
        auto tick = [&w] {
            // One tick per simulated second, which lets the quiet time in milliseconds be turned
            // into a number of ticks below.
            w.cycle.Tick();
            w.desk.advance(1000);
        };
        // Looks the entry up by handle on each call instead of keeping a pointer to it across
        // ticks.
        auto listedUrl = [&w, h] { return w.list.FindByHandle(h)->URL; };
        for (int i = 0; i < c.ageAtHang; ++i)
            tick();
        // Makes sure the URL was read while the window still answered, so that a later change can
        // only come from the hang.
        ASSERT_EQ(listedUrl(), url);

        w.desk.setHung(h, true);
        // Taken before the tick that meets the hang, so that one more close in that very tick
        // would show.
        const std::size_t closes = w.desk.messageCount(h, msg::WM_CLOSE);
        tick();
        if (c.seenAtOnce) {
            EXPECT_EQ(listedUrl(), kUrlHung);
            // Never closed hung: the kill mark stops posting at once.
            EXPECT_EQ(w.desk.messageCount(h, msg::WM_CLOSE), closes);
            continue;
        }
        // The old URL is still listed after the first tick, which shows that the window was not
        // asked again yet.
        EXPECT_EQ(listedUrl(), url);
        // Starts at 1 because the tick above already ran with the window hung.
        int ticks = 1;
        // The limit of 20 ends the loop when the hang is not noticed at all; the check below then
        // fails.
        while (listedUrl() != kUrlHung && ticks < 20) {
            tick();
            ++ticks;
        }
        // The quiet time in whole seconds plus one tick of leeway: were it 5000 ms, the hang would
        // have to show within 6 ticks.
        EXPECT_LE(ticks, static_cast<int>(kQuietAnswerMs / 1000) + 1);
    }
}

// A browser window holding other tabs (pages) too: whoever decides against its page, the
// window stays open, the trash notes why, and the user is told once.
TEST(ScanCycleTabs, AWindowHoldingOtherTabsIsNotedInTheTrashAndNeverClosed) {
    // Who decides against the page: the caption blacklist, the smart engine, or the user picking
    // the window.
    enum class By { CaptionList, Smart, Hand };
    struct Case {
        const char* name;
        By by;
        // Number of tabs the simulated window reports; 0 stands for a count that could not be had,
        // which also keeps the window open.
        int pages;
        // Expected trash note, where an empty one means that the window was closed. The note
        // counts the tabs besides the one judged, so 6 pages give "5 other tabs" and 2 give "1
        // other tab".
        const char* note;
    } cases[] = {
        {"list, one tab", By::CaptionList, 1, ""},
        {"list, six tabs", By::CaptionList, 6, "not closed: 5 other tabs in this window"},
        {"list, tabs not known", By::CaptionList, 0, "not closed: the tabs of this window could not be counted"},
        {"smart engine, one tab", By::Smart, 1, ""},
        {"smart engine, three tabs", By::Smart, 3, "not closed: 2 other tabs in this window"},
        {"by hand, two tabs", By::Hand, 2, "not closed: 1 other tab in this window"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScanWorld w;
        // The trash needs the notice fake as well, so that its notices land in the list examined
        // below.
        w.trash.SetNotices(&w.notices);
        w.cycle.EnabledExecute();
        w.settings.SetUseSmart(c.by == By::Smart);
        w.settings.SetSafeSmart(true);
        // The three values are the decision, whether safe smart stays on, and whether to remember
        // the choice.
        w.safeSmart.answer = {TSafeSmartDecision::Close, true, false};
        w.lists.CaptionBlacklist->Add("*casino*", 0, 0, true, false);
        // "Popup" does not match the caption item, so in the smart rows the smart engine alone can
        // decide.
        const Hwnd h = c.by == By::Smart ? w.AddPopup("Popup") : w.AddIE("Big Casino", "http://casino.example/");
        w.desk.setPages(h, c.pages);
        w.cycle.Tick();
        if (c.by == By::Hand) {
            // The blacklist has already judged this window in the first tick, so the kill by hand
            // is a second decision against it. The user must still be told only once.
            KillWindowsByHand({w.list.FindByHandle(h)}, w.trash, "", 1.0);
            w.cycle.Tick();
        }
        const bool closed = std::string(c.note).empty();
        EXPECT_EQ(w.desk.messageCount(h, msg::WM_CLOSE), closed ? 1u : 0u);
        // At least one entry, because in the row by hand both the list and the user can add one.
        ASSERT_GE(w.trash.Count(), 1);
        EXPECT_EQ(w.trash.Items(w.trash.Count() - 1).Note, c.note);
        // Nothing to ask about, nothing to undo, no kill counted, when nothing was closed.
        if (c.by == By::Smart) {
            // Safe smart asks only when the window can really be closed; its answer would change
            // nothing otherwise.
            EXPECT_EQ(w.safeSmart.questions.size(), closed ? 1u : 0u);
        }
        std::vector<std::string> titles;
        for (const auto& n : w.notices.shown)
            titles.push_back(n.title);
        if (closed) {
            EXPECT_EQ(std::count(titles.begin(), titles.end(), "Tab left open"), 0);
        } else {
            // Comparing the whole list shows two things: the notice came once, and no undo notice
            // came with it.
            EXPECT_EQ(titles, std::vector<std::string>{"Tab left open"});
            EXPECT_EQ(w.settings.BlacklistsKills() + w.settings.SmartEngineKills(), 0);
        }
    }
}

TEST_F(ScanCycleTest, SafeSmartAsksAndAnIgnoredWindowIsNotAskedAgain) {
    SmartOn(true);
    const Hwnd h = AddPopup("Popup");
    // Ignore, safe smart stays on, choice not remembered: the mark on this one window is then all
    // that prevents a second question.
    safeSmart.answer = {TSafeSmartDecision::Ignore, true, false};

    cycle.Tick();
    ASSERT_EQ(safeSmart.questions.size(), 1u);
    const TSafeSmartQuestion& q = safeSmart.questions[0];
    EXPECT_EQ(q.Handle, h);
    EXPECT_EQ(q.Caption, "Popup");
    EXPECT_EQ(q.URL, "about:blank");
    EXPECT_NE(q.Detail.find("total of 104 points"), std::string::npos);
    // The main window is hidden while the question is open and shown again afterwards.
    EXPECT_EQ(safeSmart.mainVisibleWhenAsked, std::vector<bool>{false});
    EXPECT_TRUE(main.visible);
    EXPECT_EQ(Closes(h), 0u);
    EXPECT_EQ(list.FindByHandle(h)->Age(), age_mark::IgnoredBySafeSmart);
    EXPECT_EQ(views.rows.at(0).Status, "(ignored by safe smart!)");

    cycle.Tick();
    EXPECT_EQ(safeSmart.questions.size(), 1u);
    EXPECT_EQ(Closes(h), 0u);
    // The ignore list is for remembered choices, so a single "ignore" leaves it empty.
    EXPECT_TRUE(settings.SafeSmartIgnoreList.empty());
}

TEST_F(ScanCycleTest, SafeSmartCloseKillsAndAHiddenMainWindowStaysHidden) {
    SmartOn(true);
    // The cycle hides the main window for a question; here it was hidden beforehand, so showing it
    // afterwards would be wrong.
    main.visible = false;
    const Hwnd h = AddPopup("Popup");
    safeSmart.answer = {TSafeSmartDecision::Close, true, false};
    cycle.Tick();
    EXPECT_EQ(Closes(h), 1u);
    EXPECT_FALSE(main.visible);
    EXPECT_EQ(NoticeTitles(), std::vector<std::string>{kSmartNoticeTitle});
    // The kill happened, but without the remember choice nothing is kept for later windows.
    EXPECT_TRUE(settings.SafeSmartCloseList.empty());
}

// The smart kill's notice offers the undo key only where a key watcher runs; elsewhere (a
// Wayland desktop) that key does nothing unless the desktop was told to run --smart-undo.
TEST_F(ScanCycleTest, TheSmartKillNoticeNamesTheUndoKeyOnlyWhereKeysAreWatched) {
    SmartOn(false);
    // Both passes share one cycle, which shows that the setting can change between ticks and is
    // followed by the next notice.
    for (const bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched" : "not watched");
        notices.shown.clear();
        cycle.SetKeysWatched(watched);
        // The first pop-up is closed in its own pass, so the second pass needs a new one.
        const Hwnd h = AddPopup(watched ? "Popup 1" : "Popup 2");
        cycle.Tick();
        ASSERT_EQ(Closes(h), 1u);
        ASSERT_EQ(notices.shown.size(), 1u);
        const auto& n = notices.shown[0];
        EXPECT_TRUE(n.smart);
        // Compares two truth values, so one line covers both passes: the key's title must appear
        // when keys are watched and must be absent when they are not.
        EXPECT_EQ(n.title == kSmartNoticeTitle, watched) << n.title;
        EXPECT_EQ(n.text.find("press CTRL+SHIFT+BACKSPACE") != std::string::npos, watched) << n.text;
        // Without a key watcher the text names the command to run in place of the key.
        EXPECT_EQ(n.text.find("popwarden --smart-undo") != std::string::npos, !watched) << n.text;
    }
}

// A choice made with "remember" ticked, and whether it kills both the window asked about and a
// later one like it.
struct RememberCase {
    TSafeSmartDecision decision;
    bool killed;
};

TEST_F(ScanCycleTest, RememberedChoicesDecideWithoutAsking) {
    for (const RememberCase c :
         {RememberCase{TSafeSmartDecision::Close, true}, RememberCase{TSafeSmartDecision::Ignore, false}}) {
        const bool close = c.decision == TSafeSmartDecision::Close;
        SCOPED_TRACE(close ? "close" : "ignore");
        test::ScanWorld w;
        w.cycle.EnabledExecute();
        w.settings.SetUseSmart(true);
        w.settings.SetSafeSmart(true);
        // The third value asks for the choice to be remembered; only then is a list written.
        w.safeSmart.answer = {c.decision, true, true};
        const Hwnd first = w.AddPopup("Popup");
        w.cycle.Tick();
        ASSERT_EQ(w.safeSmart.questions.size(), 1u);
        // References to the live lists, so the size check after the second tick sees an entry
        // added twice.
        const auto& remembered = close ? w.settings.SafeSmartCloseList : w.settings.SafeSmartIgnoreList;
        const auto& other = close ? w.settings.SafeSmartIgnoreList : w.settings.SafeSmartCloseList;
        // The key joins caption and URL with two dots: "Popup" and "about:blank" give
        // "Popup..about:blank".
        EXPECT_EQ(remembered, std::vector<std::string>{"Popup..about:blank"});
        EXPECT_TRUE(other.empty());
        EXPECT_EQ(w.desk.messageCount(first, msg::WM_CLOSE), c.killed ? 1u : 0u);

        // A new window with the same caption and URL: decided from the list.
        const Hwnd second = w.AddPopup("POPUP", "ABOUT:BLANK");
        w.cycle.Tick();
        EXPECT_EQ(w.safeSmart.questions.size(), 1u);
        EXPECT_EQ(w.desk.messageCount(second, msg::WM_CLOSE), c.killed ? 1u : 0u);
        EXPECT_EQ(remembered.size(), 1u);
        // The remembered "close" files its kill in the trash like the first one, giving 2; the
        // remembered "ignore" files nothing.
        EXPECT_EQ(w.trash.Count(), c.killed ? 2 : 0);
    }
}

TEST_F(ScanCycleTest, ClearingSafeSmartInTheDialogSwitchesItOffWithItsOwnNotice) {
    SmartOn(true);
    const Hwnd h = AddPopup("Popup");
    // Close this window, but with the safe smart box cleared. The kill still goes through, and the
    // setting is off afterwards.
    safeSmart.answer = {TSafeSmartDecision::Close, false, false};
    cycle.Tick();
    EXPECT_FALSE(settings.SafeSmart());
    EXPECT_EQ(Closes(h), 1u);
    // The notice about safe smart takes the place of the usual one for the kill, so just one is
    // shown.
    ASSERT_EQ(notices.shown.size(), 1u); // no undo notice in this tick
    EXPECT_EQ(notices.shown[0].title, "Safe smart diabled!");
    EXPECT_EQ(notices.shown[0].text,
              "You've chosen to disable the safe smart mode of the smart engine. You can re-enable the smart engine by "
              "checking it in the smart engine page of the settings screen!");
    EXPECT_FALSE(notices.shown[0].smart);

    // From now on the smart engine kills without asking, with its usual notice.
    AddPopup("Popup 2");
    cycle.Tick();
    // The count is still 1, so the second pop-up was killed without a question.
    EXPECT_EQ(safeSmart.questions.size(), 1u);
    EXPECT_EQ(notices.shown.back().title, kSmartNoticeTitle);
}

// The question can stay open while other code refreshes the window list. The cycle must therefore
// get from the window to its entry again after the answer, and must cope with the entry being
// gone.
TEST_F(ScanCycleTest, AListRefreshDuringTheQuestionDoesNotLoseTheWindow) {
    SmartOn(true);
    const Hwnd h = AddPopup("Popup");
    safeSmart.answer = {TSafeSmartDecision::Close, true, false};
    safeSmart.duringQuestion = [this] { list.Refresh(); }; // e.g. boss key or "Close all" meanwhile
    cycle.Tick();
    EXPECT_EQ(Closes(h), 1u);
    EXPECT_EQ(trash.Count(), 1);

    // Ignored, and gone before the answer: nothing to mark, nothing killed.
    const Hwnd gone = AddPopup("Popup 2");
    safeSmart.answer = {TSafeSmartDecision::Ignore, true, false};
    // Removes the window and refreshes the list before the answer arrives, so there is no entry
    // left to mark as ignored.
    safeSmart.duringQuestion = [this, gone] {
        desk.removeWindow(gone);
        list.Refresh();
    };
    cycle.Tick();
    // Still the one entry from the first pop-up.
    EXPECT_EQ(trash.Count(), 1);
}

// The timer is stopped for the length of a tick and started at its end. If an exception skipped
// the start, no further tick would come and the scan would end unnoticed.
TEST_F(ScanCycleTest, TheTimerIsStartedAgainWhenTheTickFails) {
    cycle.Tick();
    EXPECT_EQ(timer.events, (std::vector<std::string>{"stop", "start"}));

    timer.events.clear();
    SmartOn(true);
    AddPopup("Popup");
    // Thrown from inside the question, when the main window is hidden and the timer is stopped;
    // both must be put back while the exception passes through.
    safeSmart.duringQuestion = [] { throw std::runtime_error("dialog failed"); };
    EXPECT_THROW(cycle.Tick(), std::runtime_error);
    EXPECT_EQ(timer.events, (std::vector<std::string>{"stop", "start"}));
    EXPECT_TRUE(main.visible);
}

// An answer to the offer of a shorter notice, and what it leaves in the settings and in the
// settings file.
struct OfferCase {
    MsgResult answer;
    int timeout;
    // SmartHints stays true only after Cancel; while it is true, the offer comes again at the next
    // smart kill.
    bool hints;
    // Whether the settings file was written, told by the kill count that is read back from it.
    bool saved;
};

// Yes shortens the time-out to 3 seconds, No keeps 25, and both end the offer. Cancel decides
// nothing, so the seventh kill asks again.
TEST_F(ScanCycleTest, TheSixthSmartKillOffersAShorterNotice) {
    const OfferCase cases[] = {
        {MsgResult::Yes, 3, false, true},
        {MsgResult::No, 25, false, true},
        {MsgResult::Cancel, 25, true, false},
    };
    for (const OfferCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        test::ScanWorld w;
        w.cycle.EnabledExecute();
        w.settings.SetUseSmart(true);
        w.settings.SetSafeSmart(false);
        // Starting from 4, the first pop-up is the fifth kill and asks nothing; the sixth is the
        // first above 5.
        w.settings.SetSmartEngineKills(4);
        auto popup = [&w](const std::string& title) { w.AddPopup(title); };
        popup("Fifth");
        w.cycle.Tick();
        EXPECT_TRUE(w.dialogs.boxes.empty());

        popup("Sixth");
        // Set after the fifth kill, so that the answer is there for the one question expected.
        w.dialogs.answers = {c.answer};
        w.cycle.Tick();
        ASSERT_EQ(w.dialogs.boxes.size(), 1u);
        const auto& box = w.dialogs.boxes[0];
        EXPECT_EQ(box.caption, "Confirmation");
        EXPECT_EQ(box.icon, MsgIcon::Question);
        EXPECT_EQ(box.buttons, MsgButtons::YesNoCancel);
        EXPECT_EQ(box.text, "The Popwarden smart engine has killed more than 5 windows for you since you started using "
                            "Popwarden. We can imagine you don't want to see the balloon hint every time for 25 "
                            "seconds. Therefor you can decrease or disable it in the settings screen. \r\rFor now, "
                            "would you like Popwarden to decrease this timeout to 3 seconds?");
        EXPECT_EQ(w.settings.SmartHintTimeout(), c.timeout);
        EXPECT_EQ(w.settings.SmartHints(), c.hints);
        // The notice follows the question, with the time-out as now chosen.
        EXPECT_EQ(w.notices.shown.back().title, kSmartNoticeTitle);

        // Opens the same file afresh, because the settings in memory would show the count whether
        // or not it was saved. Cancel leaves 0 in the file, although 6 kills are counted in
        // memory.
        TSettings reread(w.settings.FileName(), w.dir.path().string(), *w.plat->registry);
        EXPECT_EQ(reread.SmartEngineKills(), c.saved ? 6 : 0);

        popup("Seventh");
        w.cycle.Tick();
        // Two boxes after Cancel, one after Yes or No.
        EXPECT_EQ(w.dialogs.boxes.size(), c.answer == MsgResult::Cancel ? 2u : 1u);
    }
}

TEST_F(ScanCycleTest, TheSmartNoticeIsHiddenWhenItsTimeOutHasPassed) {
    settings.SetSmartHintTimeout(25);
    SmartOn(false);
    AddPopup("Popup");
    cycle.Tick();
    // The tick count at which the notice was shown; 0 means that none is being timed.
    const std::uint32_t shown = clock.Start;
    ASSERT_NE(shown, 0u);

    // Exactly 25 seconds are still within the time-out; the notice goes only when one more
    // millisecond has passed.
    desk.advance(25000);
    cycle.Tick();
    EXPECT_EQ(tray.balloonsHidden, 0);
    EXPECT_EQ(clock.Start, shown);

    desk.advance(1);
    cycle.Tick();
    EXPECT_EQ(tray.balloonsHidden, 1);
    // Setting the start back to 0 is what keeps the next tick from hiding the balloon a second
    // time.
    EXPECT_EQ(clock.Start, 0u);
    cycle.Tick();
    EXPECT_EQ(tray.balloonsHidden, 1);
}

// ---- Killer on and off -----------------------------------------------------------------

TEST_F(ScanCycleTest, KillerOffGreysTheViewAndKillsNothing) {
    // A new world, because the inherited one has its killer switched on by the fixture.
    test::ScanWorld w;
    w.settings.SetUseSmart(false);
    w.lists.CaptionBlacklist->Add("*casino*", 0, 0, true, false);
    const Hwnd h = w.AddIE("Casino", "http://a.example.com/");

    w.cycle.Tick(); // the action starts unchecked
    EXPECT_EQ(w.desk.messageCount(h, msg::WM_CLOSE), 0u);
    EXPECT_EQ(w.tray.image(), tray_image::KillerOff);
    EXPECT_EQ(w.views.backgrounds, std::vector<TSettingsColour>{kButtonFaceColour});
    // With the killer off the windows are not even listed, though one is open.
    EXPECT_EQ(w.list.Count(), 0);
    // The timer is started again even when the killer is off, so the ticks go on and can take up
    // the work once it is switched on.
    EXPECT_EQ(w.timer.events, (std::vector<std::string>{"stop", "start"}));

    w.cycle.EnabledExecute();
    EXPECT_TRUE(w.cycle.Enabled());
    EXPECT_EQ(w.views.backgrounds.back(), w.settings.ListBackground());
    EXPECT_EQ(w.tray.hints.back(), "Hbw Popwarden!\r[up and running]");
    EXPECT_EQ(w.timer.events.back(), "start");
    w.cycle.Tick();
    EXPECT_EQ(w.desk.messageCount(h, msg::WM_CLOSE), 1u);

    // The same action switches off again; the hint changes at once, the tray image with the next
    // tick.
    w.cycle.EnabledExecute();
    EXPECT_EQ(w.tray.hints.back(), "Hbw Popwarden!\r[disabled]");
    w.cycle.Tick();
    EXPECT_EQ(w.tray.image(), tray_image::KillerOff);
    w.tray.hints.clear();
    // An update with no change of state writes the hint again.
    w.cycle.EnabledUpdate();
    EXPECT_EQ(w.tray.hints, std::vector<std::string>{"Hbw Popwarden!\r[disabled]"});
}

TEST_F(ScanCycleTest, TheTrayLeavesAnAnimationAlone) {
    tray.animating = true;
    cycle.Tick();
    // An ordinary tick would set the resting image here and cut the animation short.
    EXPECT_TRUE(tray.images.empty());
    lists.CaptionBlacklist->Add("*casino*", 0, 0, true, false);
    AddIE("Casino", "http://a.example.com/");
    cycle.Tick();
    // A kill is shown even during an animation; just the resting image is held back.
    EXPECT_EQ(tray.images, std::vector<int>{tray_image::BlacklistKill});
}

// ---- Away state and welcome back ------------------------------------------------------

TEST(AwayState, AwayAfterFiveMinutesWithTheHookAndBackOnActivity) {
    auto plat = platform::sim::createSimPlatform();
    auto& desk = platform::sim::desktopOf(*plat);
    TAwayState away(*plat->system);
    // A count well above five minutes, so that having seen no activity since the start already
    // counts as away.
    desk.setTickCount(1000000);
    EXPECT_FALSE(away.IsAway()); // without the hook nobody reports keys

    away.SetHookLoaded(true);
    EXPECT_TRUE(away.IsAway()); // no activity since start
    // Activity while away sets the returned flag, which stays set until it is cleared.
    away.UserActivity();
    EXPECT_TRUE(away.Returned());
    away.ClearReturned();

    // Five minutes are 300000 ms; away begins one millisecond after that.
    desk.advance(300000);
    EXPECT_FALSE(away.IsAway());
    desk.advance(1);
    EXPECT_TRUE(away.IsAway());
    desk.advance(1000);
    away.UserActivity();
    EXPECT_TRUE(away.Returned());
    EXPECT_FALSE(away.IsAway());
    away.ClearReturned();
    away.UserActivity(); // not away: no return
    EXPECT_FALSE(away.Returned());

    // Across the wrap of the tick count.
    desk.setTickCount(0xFFFFFF00u);
    // The clock jump makes this activity a return from being away, so the flag is cleared again on
    // the next line.
    away.UserActivity();
    away.ClearReturned();
    // From 0xFFFFFF00 to 100 is 256 + 100 = 356 ms when the unsigned count wraps. A signed or
    // widened difference would come out wrong and could report the user as away.
    desk.setTickCount(100);
    EXPECT_FALSE(away.IsAway());
}

// The desktop's idle service as the test sets it.
struct DesktopIdle : platform::IdleMonitor {
    // Empty stands for a desktop that gives no idle time; otherwise it is the time since the last
    // input in milliseconds.
    std::optional<std::uint32_t> answer;
    std::optional<std::uint32_t> idleMs() override { return answer; }
};

// The steps share one away state and build on each other, so their order matters. An idle time
// that falls from 400000 to 299000 is a return, whereas losing the service makes the user present
// without one.
TEST(AwayState, DesktopIdleTimeTellsWhereNoKeysAreSeen) {
    auto plat = platform::sim::createSimPlatform();
    auto& desk = platform::sim::desktopOf(*plat);
    desk.setTickCount(1000000);
    DesktopIdle desktop;
    TAwayState away(*plat->system);
    away.SetDesktopIdle(&desktop);
    struct Step {
        const char* what;
        // Milliseconds that pass before this step; they let the activity noted earlier grow older.
        std::uint32_t later;
        bool hook;
        std::optional<std::uint32_t> idle;
        bool keyPressed; // the key hook module reports a key before the desktop is asked
        // Expected state after the poll, followed by whether the step itself brought a return.
        bool away;
        bool returned;
    } steps[] = {
        {"no service: present", 1000, false, std::nullopt, false, false, false},
        {"first answer, long idle: away, no return", 1000, false, 400000, false, true, false},
        {"just under five minutes", 1000, false, 299000, false, false, true},
        {"idle on", 1500, false, 300500, false, true, false},
        {"service gone: present, no return", 1000, false, std::nullopt, false, false, false},
        {"service back, idle", 1000, false, 310000, false, true, false},
        // Under XWayland the module sees only X11 programs' keys; either kind of activity counts.
        {"a key the module saw outweighs the desktop's idle time", 1000, true, 400000, true, false, true},
        {"nor does the desktop's answer move it back", 1000, true, 1000000, false, false, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        desk.advance(s.later);
        away.SetHookLoaded(s.hook);
        // Cleared for each step, so a return left over from an earlier one cannot pass for a new
        // one.
        away.ClearReturned();
        // Reported before the poll, so that the desktop's older idle time has the chance to
        // overwrite it. The latest activity from either source must win: in the last step the key
        // is 1000 ms old, and an answer of 1000000 does not push it back.
        if (s.keyPressed) away.UserActivity();
        desktop.answer = s.idle;
        away.PollDesktop();
        EXPECT_EQ(away.IsAway(), s.away);
        EXPECT_EQ(away.Returned(), s.returned);
    }
}

// A stored user name, the greeting it must lead to, and the answer to the offer to read the
// messages.
struct WelcomeCase {
    const char* username;
    MsgResult answer;
    const char* text;
    bool viewerShown;
};

// The cursor's travel adds up over ticks and ends the away state once it is long enough. The name
// "Anonymous" is replaced by "tester" in the greeting, and an empty one is left out together with
// its comma.
TEST_F(ScanCycleTest, MouseTravelEndsTheAwayStateAndOffersTheQueuedNotices) {
    const char* const rest = "While you were away, Popwarden had some messages from which you should know of!\r\r"
                             "Would you like to view these messages now?";
    const WelcomeCase cases[] = {
        {"Anonymous", MsgResult::Yes, "Welcome back, tester. ", true},
        {"Bob", MsgResult::No, "Welcome back, Bob. ", false},
        {"", MsgResult::Yes, "Welcome back. ", true},
    };
    for (const WelcomeCase& c : cases) {
        SCOPED_TRACE(c.username);
        test::ScanWorld w;
        w.settings.SetUsername(c.username);
        // Without the hook or a desktop service the user never counts as away, so there would be
        // nothing to return from.
        w.away.SetHookLoaded(true);
        w.awayQueue = {"first", "second"};

        w.desk.setCursorPos({60, 0});
        w.cycle.Tick(); // 60 pixels: not yet activity
        EXPECT_FALSE(w.away.Returned());
        EXPECT_TRUE(w.dialogs.boxes.empty());

        w.dialogs.answers = {c.answer};
        // The moves add up as 60 + 50 = 110, although the cursor is only about 78 pixels from its
        // starting point.
        w.desk.setCursorPos({60, 50}); // 110 in all
        w.cycle.Tick();
        ASSERT_EQ(w.dialogs.boxes.size(), 1u);
        EXPECT_EQ(w.dialogs.boxes[0].text, std::string(c.text) + rest);
        EXPECT_EQ(w.dialogs.boxes[0].caption, "Confirmation");
        EXPECT_EQ(w.dialogs.boxes[0].buttons, MsgButtons::YesNo);
        // The cycle clears the flag itself after the greeting, or the next tick would greet again.
        EXPECT_FALSE(w.away.Returned());
        EXPECT_FALSE(w.away.IsAway());
        // The queue is emptied whatever the answer, so a "No" drops the messages.
        EXPECT_TRUE(w.awayQueue.empty());
        if (c.viewerShown)
            EXPECT_EQ(w.main.awayViewers, (std::vector<std::vector<std::string>>{{"first", "second"}}));
        else
            EXPECT_TRUE(w.main.awayViewers.empty());

        // Travel starts again from 0.
        w.desk.advance(400000);
        w.awayQueue = {"third"};
        // Another 50 pixels: too few from 0, but 160 if the earlier 110 had been kept.
        w.desk.setCursorPos({60, 100});
        w.cycle.Tick();
        EXPECT_EQ(w.dialogs.boxes.size(), 1u);
    }
}

// The return is used up all the same, so messages queued later do not raise a greeting for it.
TEST_F(ScanCycleTest, KeyActivityWithAnEmptyQueueAsksNothing) {
    away.SetHookLoaded(true);
    away.UserActivity();
    ASSERT_TRUE(away.Returned());
    cycle.Tick();
    EXPECT_FALSE(away.Returned());
    EXPECT_TRUE(dialogs.boxes.empty());
}

// ---- Uptime record ---------------------------------------------------------------------

struct UptimeCase {
    const char* name;
    const char* stored; // nullptr: key missing
    // May be missing as well; a stored value without its check does not count.
    const char* check;
    // Uptime handed to RecordHighestUptime, as opposed to the one already in the file.
    std::uint32_t current;
    std::uint32_t expected;
};

// The check is the stored number combined with a mask by XOR. A number whose check does not match
// is dropped, so a hand-edited 900000 gives way to a current 5000, while a valid 9000 stays above
// 5000.
TEST(UptimeRecord, OnlyUpwardsAndOnlyWithAMatchingCheck) {
    const std::string checkOf9000 = std::to_string(9000u ^ kUptimeCheckMask);
    // 3000000000 is above 2147483647, so a signed comparison would take it for a negative number
    // and replace it with 2000000000.
    const std::string checkOf3G = std::to_string(3000000000u ^ kUptimeCheckMask);
    const UptimeCase cases[] = {
        {"missing keys", nullptr, nullptr, 5000, 5000},
        {"lower current", "9000", checkOf9000.c_str(), 5000, 9000},
        {"higher current", "9000", checkOf9000.c_str(), 12000, 12000},
        {"hand-edited without check", "900000", nullptr, 5000, 5000},
        {"hand-edited with a wrong check", "900000", checkOf9000.c_str(), 5000, 5000},
        {"garbage", "12ab", "x", 5000, 5000},
        {"above 2^31, unsigned", "3000000000", checkOf3G.c_str(), 4000000000u, 4000000000u},
        {"above 2^31 stays", "3000000000", checkOf3G.c_str(), 2000000000u, 3000000000u},
    };
    for (const UptimeCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string file = dir.file("Popwarden.ini");
        {
            // The inner block ends this writer's life before RecordHighestUptime opens the same
            // file.
            platform::ProfileFile ini(file);
            // A key that has nothing to do with the record; it must still be there afterwards.
            ini.writeString("General", "Launches", "3");
            if (c.stored) ini.writeString("General", "Highest uptime", c.stored);
            if (c.check) ini.writeString("General", "Highest uptime check", c.check);
        }
        RecordHighestUptime(file, c.current);
        EXPECT_EQ(ReadHighestUptime(file), c.expected);
        const platform::ProfileFile ini(file);
        // Read as text too, so a value above 2^31 written with a minus sign would show.
        EXPECT_EQ(ini.readString("General", "Highest uptime", ""), std::to_string(c.expected));
        EXPECT_EQ(ini.readString("General", "Launches", ""), "3");
    }
}

// The record goes to the file once in ten ticks, which spares a write on each of them.
TEST_F(ScanCycleTest, UptimeIsRecordedOnEveryTenthTick) {
    desk.setTickCount(777777);
    for (int i = 1; i <= 9; ++i)
        cycle.Tick();
    // 0 is what a file without a record gives, so the first nine ticks wrote nothing.
    EXPECT_EQ(ReadHighestUptime(settings.FileName()), 0u);
    cycle.Tick();
    EXPECT_EQ(ReadHighestUptime(settings.FileName()), 777777u);
    // Settings saves keep the record.
    settings.Save();
    // The record sits in the settings file, so a save that wrote just the settings' own keys into
    // a new file would lose it.
    EXPECT_EQ(ReadHighestUptime(settings.FileName()), 777777u);
}

// ---- Open-windows view -----------------------------------------------------------------

struct StatusCase {
    // Either a count of refreshes or one of the special marks, which take the place of the age.
    std::int32_t age;
    bool disableAfterAWhile;
    const char* status;
};

// With a limit of 5, age 5 still shows the points and age 6 shows the window as excluded, unless
// the engine is set to judge every age. The special marks show their own text whichever way that
// is set.
TEST_F(ScanCycleTest, StatusTextOfTheSmartDetectionColumn) {
    const StatusCase cases[] = {
        {0, true, "42"},
        {5, true, "42"},
        {6, true, "(window excluded)"},
        {6, false, "42"},
        {age_mark::Restored, true, "(restored window)"},
        {age_mark::Restored, false, "(restored window)"},
        {age_mark::NoCheck, true, "(no check window)"},
        {age_mark::AutoKill, false, "(auto kill window)"},
        {age_mark::IgnoredBySafeSmart, true, "(ignored by safe smart!)"},
    };
    settings.SetTimeBeforeDisabling(5);
    const Hwnd h = AddIE("News", "http://news.example.com/");
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.status);
        // Builds the entry by hand, so that age and points can be set freely without a tick.
        TWindowInfo e(ws, sys, "News", browser_kind::InternetExplorer, h);
        e.SetAge(c.age);
        e.Points = 42;
        settings.SetDisableSmartAfterAWhile(c.disableAfterAWhile);
        EXPECT_EQ(ScanStatusText(e, settings), c.status);
    }
    // The icon numbers do not follow the kinds in order: kinds 0, 1, 2 and 3 use icons 0, 2, 3 and
    // 1.
    const int icons[] = {StateIconOfKind(0), StateIconOfKind(1), StateIconOfKind(2), StateIconOfKind(3)};
    EXPECT_EQ(std::vector<int>(std::begin(icons), std::end(icons)), (std::vector<int>{0, 2, 3, 1}));
}

// A rebuild is needed when windows come or go or a caption changes; a new URL is written into its
// cell. Rebuilding on each tick would disturb a list the user is working in.
TEST_F(ScanCycleTest, TheOpenViewIsRebuiltOnlyWhenItsRowsNoLongerMatch) {
    const Hwnd a = AddIE("Alpha", "http://a.example.com/");
    const Hwnd b = AddIE("Beta", "http://b.example.com/");
    cycle.Tick();
    // Asserted rather than expected, because the later counts all start from this one.
    ASSERT_EQ(views.rebuilds, 1);
    ASSERT_EQ(views.rows.size(), 2u);
    EXPECT_EQ(views.rows[0].Caption, "Beta");
    EXPECT_EQ(views.rows[0].URL, "http://b.example.com/");
    EXPECT_EQ(views.rows[0].Status, "0");
    EXPECT_EQ(views.rows[0].Handle, b);
    EXPECT_EQ(views.rows[1].Handle, a);

    cycle.Tick();
    EXPECT_EQ(views.rebuilds, 1);
    // An unchanged desktop writes no cells at all, though the view is still attached again in that
    // tick.
    EXPECT_EQ(views.urlWrites + views.statusWrites, 0);
    EXPECT_EQ(views.attaches, 2);

    // Only the changed cell is written.
    const auto chain = AddressBarChain(ws, a, true);
    // Sets the text of the simulated address bar control, from which the URL is read.
    desk.setText(chain[4], "http://a.example.com/next");
    cycle.Tick();
    EXPECT_EQ(views.rebuilds, 1);
    EXPECT_EQ(views.urlWrites, 1);
    // Row 1 is "Alpha", since the newer "Beta" is listed above it.
    EXPECT_EQ(views.rows[1].URL, "http://a.example.com/next");

    // A new window: rebuilt, the selected window stays selected.
    views.selected = a;
    AddIE("Gamma", "http://c.example.com/");
    cycle.Tick();
    EXPECT_EQ(views.rebuilds, 2);
    EXPECT_EQ(views.rows.size(), 3u);
    // The selection goes by window handle; by row number it would have moved, as the new window
    // takes the first row.
    EXPECT_EQ(views.selected, a);

    // A changed caption at the same place: rebuilt.
    desk.setText(b, "Beta 2 - Microsoft Internet Explorer");
    cycle.Tick();
    EXPECT_EQ(views.rebuilds, 3);

    // While the main window is minimised or hidden the view is left alone; on screen again,
    // the next tick brings it up to date.
    for (const bool minimised : {true, false}) {
        // First minimised but visible, then hidden but not minimised, so each condition has to
        // hold the view back on its own.
        main.minimised = minimised;
        main.visible = minimised; // Qt counts a minimised window as visible
        AddIE(minimised ? "Delta" : "Epsilon", "http://d.example.com/");
        cycle.Tick();
        EXPECT_EQ(views.rebuilds, 3);
        EXPECT_EQ(views.rows.size(), 3u);
    }
    main.minimised = false;
    main.visible = true;
    cycle.Tick();
    // One rebuild brings in both windows opened meanwhile: 3 + 2 = 5 rows.
    EXPECT_EQ(views.rebuilds, 4);
    EXPECT_EQ(views.rows.size(), 5u);
}

TEST_F(ScanCycleTest, HitListsAreRefilledOnlyOnTheirActivePage) {
    lists.CaptionBlacklist->Add("*casino*", 0, 0, true, false);
    lists.URLBlacklist->Add("*ads*", 0, 0, true, false);
    // Matches both lists, so both counts change and the active page alone decides which list is
    // filled again.
    AddIE("Casino", "http://ads.example.com/");
    views.activeList = TListKind::URLBlacklist;
    cycle.Tick();
    EXPECT_EQ(views.listFills, std::vector<TListKind>{TListKind::URLBlacklist});
}

// Puts the age of ordinary windows back to 0, so that the smart engine takes them up again.
// Windows with a special mark keep it.
TEST_F(ScanCycleTest, ExcludeFromExclusionLetsTheSmartEngineJudgeAgain) {
    EXPECT_FALSE(ExcludeFromExclusionEnabled(list));
    AddIE("Old", "http://a.example.com/");
    const Hwnd marked = AddIE("Marked", "http://b.example.com/");
    // Marked before the first refresh, so the window enters the list as restored instead of with
    // an age.
    RestoredWindows().push_back(marked);
    // Eight refreshes take the ordinary window past the age up to which the smart engine judges
    // it.
    for (int i = 0; i < 8; ++i)
        list.Refresh();
    EXPECT_TRUE(ExcludeFromExclusionEnabled(list));
    ExcludeFromExclusion(list);
    EXPECT_EQ(list.FindByHandle(marked)->Age(), age_mark::Restored);
    // Item 1 is "Old", because the newer window comes first.
    EXPECT_EQ(list.Items(1).Age(), 0);
    list.Refresh();
    // The age counts on from 0, so the window gets its full time again.
    EXPECT_EQ(list.Items(1).Age(), 1);
}

TEST_F(ScanCycleTest, BringSuspectForwardAndCapture) {
    struct Case {
        ShowCommand show;
        unsigned flags;
        // Whether a Show call is expected before the window is raised.
        bool shownNormally;
    };
    // A minimised window is shown only when its placement says it restores to maximised; with the
    // other flag it is raised without a Show.
    for (const Case c : {Case{ShowCommand::ShowNormal, 0, true},
                         Case{ShowCommand::ShowMinimized, TWindowPlacement::WPF_RESTORETOMAXIMIZED, true},
                         Case{ShowCommand::ShowMinimized, 1, false}}) {
        test::ScanWorld w;
        const Hwnd h =
            w.desk.addIEWindow({.caption = "P - Microsoft Internet Explorer", .rect = {10, 20, 110, 70}}).frame;
        // Added later and larger than the window under test, so it lies on top until the suspect
        // is brought forward.
        const Hwnd cover = w.desk.addWindow({.cls = "Other", .rect = {0, 0, 300, 300}});
        w.desk.setPlacement(h, c.show, c.flags);
        // Drops the calls logged during the setup, so the list below holds only those of
        // BringSuspectForward.
        w.desk.clearLogs();
        BringSuspectForward(w.ws, h);
        std::vector<platform::sim::WindowCall::Kind> kinds;
        for (const auto& call : w.desk.calls()) {
            EXPECT_EQ(call.Window, h);
            kinds.push_back(call.What);
        }
        using K = platform::sim::WindowCall::Kind;
        std::vector<K> expected;
        if (c.shownNormally) expected.push_back(K::Show);
        // Raising and activating are repeated four times as a pair, in this order.
        for (int i = 0; i < 4; ++i) {
            expected.push_back(K::BringToTop);
            expected.push_back(K::SetForeground);
        }
        EXPECT_EQ(kinds, expected);
        (void)cover;
        // Captured in this row alone, where the window has its plain size on screen.
        if (c.show == ShowCommand::ShowNormal) {
            const TImage img = CaptureWindow(w.ws, h);
            // The rectangle {10, 20, 110, 70} gives 110 - 10 = 100 by 70 - 20 = 50.
            EXPECT_EQ(img.Width, 100);
            EXPECT_EQ(img.Height, 50);
            // The covering window has this spot too, so its colour would appear here if the order
            // had not changed.
            EXPECT_EQ(img.pixel(5, 5), w.desk.colourOf(h)); // on top now
        }
    }
    test::ScanWorld w;
    // A handle that belongs to no window gives an empty image and does not throw.
    EXPECT_TRUE(CaptureWindow(w.ws, 0xDEAD).empty());
}

} // namespace

// The caption point list scores the caption as listed (the browser's part cut once), while the
// lists, the rows and the trash use the display caption (cut again).
TEST_F(ScanCycleTest, CaptionPointsCountOnTheListedCaption) {
    // A pop-up title, and whether the word "EXPLORER" is still in the caption that gets scored.
    struct Case {
        const char* title; // AddPopup adds the browser's part once more
        bool explorerScored;
    };
    const Case cases[] = {
        {"Deals", false},
        {"Deals - Microsoft Internet Explorer", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        test::ScanWorld w;
        w.cycle.EnabledExecute();
        w.settings.SetUseSmart(true);
        w.settings.SetSafeSmart(false);
        // Set far above the score, so that the pop-up is not killed and its entry and row can be
        // examined.
        w.settings.SetSmartSensitivity(10000);
        // Written in capitals, though the caption has "Explorer": the search does not mind the
        // case.
        w.engine.CaptionChecks().Add("EXPLORER", 7, false);
        const Hwnd h = w.AddPopup(c.title);

        w.cycle.Tick();

        const TWindowInfo* e = w.list.FindByHandle(h);
        ASSERT_NE(e, nullptr);
        // Both rows end in "Deals". In the second the browser's part stands twice: one cut leaves
        // "Deals - Microsoft Internet Explorer" to be scored, and the second cut gives the caption
        // displayed.
        EXPECT_EQ(e->DisplayCaption(), "Deals");
        EXPECT_EQ(e->Reasons.find("[Window caption points]") != std::string::npos, c.explorerScored);
        EXPECT_EQ(e->Reasons.find("EXPLORER at position") != std::string::npos, c.explorerScored);
        ASSERT_FALSE(w.views.rows.empty());
        EXPECT_EQ(w.views.rows.at(0).Caption, "Deals");
    }
}
