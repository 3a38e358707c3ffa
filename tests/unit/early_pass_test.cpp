// The early pass between ticks: it kills what the lists would kill as soon as a window
// appears or changes, and afterwards the desktop, the trash list, the counters, the marks and
// the tray end up exactly as if only the ticks had run.

#include "core/ScanCycle.h"

#include "core/WindowInfo.h"
#include "support/ScanFakes.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace pw;
using platform::sim::CloseBehaviour;

namespace {

enum class Setup { None, Hung, Ctrl, CtrlAlt, Restored, Smart, TwinOfListed, Renamed, KillerOff, IgnoresClose };

struct EarlyCase {
    const char* name;
    const char* title;
    const char* url;
    const char* captionExcl;
    const char* urlExcl;
    Setup setup;
    std::size_t earlyCloses; // WM_CLOSE the early pass posts to the window
};

// Everything a user or a later tick could notice, in one text so that a difference shows.
std::string Outcome(test::ScanWorld& w, Hwnd h) {
    std::ostringstream out;
    out << "tick " << w.cycle.TickCounter() << "\n";
    for (int i = 0; i < w.trash.Count(); ++i) {
        const TTrashItem& t = w.trash.Items(i);
        out << "trash " << int(t.Engine) << " | " << t.Caption << " | " << t.URL << " | " << t.Detail << "\n";
    }
    out << "close " << w.desk.messageCount(h, msg::WM_CLOSE) << " quit " << w.desk.messageCount(h, msg::WM_QUIT)
        << " exists " << w.desk.exists(h) << "\n";
    for (const auto& l :
         {&w.lists.CaptionBlacklist, &w.lists.URLBlacklist, &w.lists.CaptionExclusionlist, &w.lists.URLExclusionlist})
        for (int i = 0; i < (*l)->Count(); ++i)
            out << "detections " << (*l)->Items(i).Detections() << "\n";
    out << "tray " << w.tray.image() << " kills " << w.settings.BlacklistsKills() << "/"
        << w.settings.SmartEngineKills() << "\n";
    // A window the early pass closed is gone before the tick that would have listed it once
    // more: only the windows still there are compared.
    for (int i = 0; i < w.list.Count(); ++i)
        if (w.desk.exists(w.list.Items(i).Handle))
            out << "open " << w.list.Items(i).Caption << " | " << w.list.Items(i).URL << " | age "
                << w.list.Items(i).Age() << " | " << w.list.Items(i).Reasons << "\n";
    for (const auto& r : w.views.rows)
        if (w.desk.exists(r.Handle)) out << "row " << r.Caption << " | " << r.Status << "\n";
    for (const auto& n : w.notices.shown)
        out << "notice " << n.title << "\n";
    return out.str();
}

// One run: a tick, the case's change on the desktop, an early pass (or not), two more ticks;
// the outcome after each of the two.
std::string RunCase(const EarlyCase& c, bool early, std::size_t* earlyCloses = nullptr) {
    test::ScanWorld w;
    w.settings.SetUseSmart(c.setup == Setup::Smart);
    w.settings.SetSafeSmart(false);
    w.cycle.EnabledExecute();
    w.lists.CaptionBlacklist->Add("*casino*", 0, 0, true, false);
    w.lists.URLBlacklist->Add("*ads.example*", 0, 0, true, false);
    if (*c.captionExcl) w.lists.CaptionExclusionlist->Add(c.captionExcl, 0, 0, true, false);
    if (*c.urlExcl) w.lists.URLExclusionlist->Add(c.urlExcl, 0, 0, true, false);
    w.AddIE("Bystander", "http://news.example.com/");

    Hwnd h = 0;
    if (c.setup == Setup::Renamed) h = w.AddIE("Weather", c.url);
    if (c.setup == Setup::TwinOfListed) {
        // Opened with CTRL held, so the first tick lists it without killing it.
        w.desk.setKeyDown(vk::Control, true);
        w.AddIE(c.title, c.url);
    }
    w.cycle.Tick();
    w.desk.setKeyDown(vk::Control, false);

    if (c.setup == Setup::Renamed) {
        w.desk.setText(h, std::string(c.title) + " - Microsoft Internet Explorer");
    } else if (c.setup == Setup::Smart) {
        h = w.AddPopup(c.title, c.url);
    } else {
        h = w.desk
                .addIEWindow({.caption = std::string(c.title) + " - Microsoft Internet Explorer",
                              .url = c.url,
                              .hung = c.setup == Setup::Hung})
                .frame;
    }
    if (c.setup == Setup::IgnoresClose) w.desk.setCloseBehaviour(h, CloseBehaviour::Ignore);
    if (c.setup == Setup::Ctrl || c.setup == Setup::CtrlAlt) w.desk.setKeyDown(vk::Control, true);
    if (c.setup == Setup::CtrlAlt) w.desk.setKeyDown(vk::Menu, true);
    if (c.setup == Setup::Restored) RestoredWindows().push_back(h);
    if (c.setup == Setup::KillerOff) w.cycle.EnabledExecute();

    if (early) {
        const auto ticks = w.cycle.TickCounter();
        w.cycle.EarlyPass();
        EXPECT_EQ(w.cycle.TickCounter(), ticks);
        if (earlyCloses) *earlyCloses = w.desk.messageCount(h, msg::WM_CLOSE);
        // A second report of the same window finds nothing more to do.
        w.cycle.EarlyPass();
    }
    w.cycle.Tick();
    const std::string afterFirst = Outcome(w, h) + "page changes " + std::to_string(w.views.pageChanges) + "\n";
    w.desk.setKeyDown(vk::Control, false);
    w.desk.setKeyDown(vk::Menu, false);
    w.cycle.Tick();
    return afterFirst + "--\n" + Outcome(w, h);
}

TEST(EarlyPass, KillsWhatTheListsWouldKillAndLeavesTheSameOutcomeAsTheTicks) {
    const EarlyCase cases[] = {
        {"caption blacklist", "Big Casino", "http://news.example.com/", "", "", Setup::None, 1},
        {"URL blacklist", "News", "http://ads.example.com/pop", "", "", Setup::None, 1},
        {"both lists: two trash entries, one close", "Big Casino", "http://ads.example.com/pop", "", "", Setup::None,
         1},
        {"caption killed, URL excluded", "Big Casino", "http://ads.example.com/pop", "", "http://ads.example.com/*",
         Setup::None, 1},
        {"caption excluded", "Big Casino", "http://news.example.com/", "big*", "", Setup::None, 0},
        {"URL excluded", "News", "http://ads.example.com/pop", "", "http://ads.example.com/*", Setup::None, 0},
        {"innocent", "News", "http://news.example.com/", "", "", Setup::None, 0},
        {"hung: left to the tick", "Big Casino", "http://news.example.com/", "", "", Setup::Hung, 0},
        {"opened with CTRL", "Big Casino", "http://news.example.com/", "", "", Setup::Ctrl, 0},
        {"opened with CTRL+ALT", "Holiday", "http://news.example.com/", "", "", Setup::CtrlAlt, 1},
        {"restored", "Big Casino", "http://news.example.com/", "", "", Setup::Restored, 0},
        {"the smart engine acts first", "Casino", "about:blank", "", "", Setup::Smart, 0},
        {"same caption and URL as a window of the last tick", "Big Casino", "http://news.example.com/", "", "",
         Setup::TwinOfListed, 0},
        {"renamed onto the blacklist", "Big Casino", "http://news.example.com/", "", "", Setup::Renamed, 1},
        {"killer switched off", "Big Casino", "http://news.example.com/", "", "", Setup::KillerOff, 0},
        {"does not close when asked", "Big Casino", "http://news.example.com/", "", "", Setup::IgnoresClose, 1},
    };
    for (const EarlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t earlyCloses = 99;
        const std::string withEarly = RunCase(c, true, &earlyCloses);
        const std::string ticksOnly = RunCase(c, false);
        EXPECT_EQ(earlyCloses, c.earlyCloses);
        EXPECT_EQ(withEarly, ticksOnly);
    }
}

TEST(EarlyPass, ListKillsGoOnWhileASafeSmartQuestionWaits) {
    test::ScanWorld w;
    w.settings.SetUseSmart(true);
    w.settings.SetSafeSmart(true);
    w.cycle.EnabledExecute();
    w.lists.CaptionBlacklist->Add("*casino*", 0, 0, true, false);
    w.AddPopup("Popup");
    // The safe-smart question is up in the middle of the tick when a pop-up appears: the
    // question is about another window, the lists kill this one at once.
    Hwnd late = 0;
    w.safeSmart.duringQuestion = [&w, &late] {
        late = w.AddIE("Big Casino", "http://news.example.com/");
        w.desk.setCloseBehaviour(late, platform::sim::CloseBehaviour::Ignore);
        EXPECT_TRUE(w.cycle.EarlyPass());
        EXPECT_EQ(w.desk.messageCount(late, msg::WM_CLOSE), 1u);
    };
    w.cycle.Tick();
    ASSERT_NE(late, 0u);
    // The window stays (it ignores the close): the ticks after take over what the early pass
    // did and count nothing twice.
    w.cycle.Tick();
    w.cycle.Tick();
    EXPECT_EQ(w.desk.messageCount(late, msg::WM_CLOSE), 1u);
    EXPECT_EQ(w.lists.CaptionBlacklist->Items(0).Detections(), 1);
    int trashed = 0;
    for (int i = 0; i < w.trash.Count(); ++i)
        trashed += w.trash.Items(i).Caption == "Big Casino";
    EXPECT_EQ(trashed, 1);
}

TEST(EarlyPass, DoesNothingWhileATickRunsOtherwise) {
    test::ScanWorld w;
    w.cycle.EnabledExecute();
    w.lists.CaptionBlacklist->Add("*casino*", 0, 0, true, false);
    // A message box of the tick (the welcome-back question) is no safe-smart question.
    w.away.SetHookLoaded(true);
    w.awayQueue.push_back("queued");
    w.away.UserActivity();
    ASSERT_TRUE(w.away.Returned());
    Hwnd late = 0;
    w.dialogs.duringMessageBox = [&w, &late] {
        late = w.AddIE("Big Casino", "http://news.example.com/");
        EXPECT_FALSE(w.cycle.EarlyPass());
    };
    w.cycle.Tick();
    ASSERT_NE(late, 0u);
    EXPECT_EQ(w.desk.messageCount(late, msg::WM_CLOSE), 1u);
}

} // namespace
