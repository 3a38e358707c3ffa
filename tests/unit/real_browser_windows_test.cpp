// Real browser windows over a scripted desktop: the X client facts and the accessibility
// frames come from tables, the window model from the sim backend.
#include "core/BlexItems.h"
#include "core/IEList.h"
#include "core/NoticesPort.h"
#include "core/Ports.h"
#include "core/Restore.h"
#include "core/Trash.h"
#include "core/WindowActions.h"
#include "core/WindowInfo.h"
#include "platform/linux/browsers/RealBrowserWindows.h"
#include "platform/sim/SimPlatform.h"
#include "platform/sim/SimWindowSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

using namespace pw;
using platform::RealBrowserWindows;
using platform::TBrowserFrame;
using platform::sim::WindowSpec;

namespace {

struct TableFacts : platform::BrowserClientFacts {
    std::map<Hwnd, std::string> instances;
    std::set<Hwnd> managed;
    std::set<Hwnd> refusesClose; // no WM_DELETE_WINDOW
    std::vector<Hwnd> asked;
    std::map<ProcessId, std::vector<std::string>> commandLines;
    std::vector<std::string> processArguments(ProcessId pid) override {
        return commandLines.contains(pid) ? commandLines[pid] : std::vector<std::string>{};
    }
    std::string instanceName(Hwnd w) override { return instances.contains(w) ? instances[w] : ""; }
    bool isManagedClient(Hwnd w) override { return managed.contains(w); }
    bool askToClose(Hwnd w) override {
        if (refusesClose.contains(w)) return false;
        asked.push_back(w);
        return true;
    }
};

struct TableFrames : platform::BrowserFrameSource {
    std::map<ProcessId, std::vector<TBrowserFrame>> answers;
    std::set<ProcessId> offBus;
    std::vector<std::vector<ProcessId>> requests;
    bool fresh = false;
    bool enableAccessibility() override { return true; }
    void request(const std::vector<ProcessId>& pids) override { requests.push_back(pids); }
    std::optional<std::vector<TBrowserFrame>> frames(ProcessId pid) const override {
        auto it = answers.find(pid);
        if (it == answers.end()) return std::nullopt;
        return it->second;
    }
    bool isInaccessible(ProcessId pid) const override { return offBus.contains(pid); }
    int changeDescriptor() const override { return -1; }
    bool takeAnswers() override { return std::exchange(fresh, false); }
};

// One read of a frame: a page in a window of its own, a pop-up (read-only field), or a window
// of which nothing but its title was read.
TBrowserFrame Unread(const std::string& title) {
    static int frames = 0;
    TBrowserFrame f;
    f.id = ":1.5/frame/" + std::to_string(++frames);
    f.title = title;
    return f;
}
TBrowserFrame Page(const std::string& title, const std::string& url, int pages = 1) {
    TBrowserFrame f = Unread(title);
    f.address = url;
    f.addressKnown = true;
    f.fieldRead = true;
    f.pages = pages;
    return f;
}
TBrowserFrame PopUp(const std::string& title, const std::string& url) {
    TBrowserFrame f = Page(title, url);
    f.addressReadOnly = true;
    return f;
}
// A pop-up whose first document ("about:blank") is all there is yet.
TBrowserFrame Blank(const std::string& title) {
    TBrowserFrame f = PopUp(title, "");
    f.addressKnown = false;
    return f;
}
TBrowserFrame At(TBrowserFrame f, const TRect& place) {
    f.extents = place;
    return f;
}

constexpr ProcessId kChromium = 500;
constexpr ProcessId kFirefox = 600;

class RealBrowsers : public ::testing::Test {
  protected:
    RealBrowsers() {
        auto factsOwned = std::make_unique<TableFacts>();
        auto framesOwned = std::make_unique<TableFrames>();
        facts = factsOwned.get();
        frames = framesOwned.get();
        keepFacts = std::move(factsOwned);
        windows = std::make_unique<RealBrowserWindows>(std::move(plat->windows), *facts, std::move(framesOwned),
                                                       [this] { return now; });
    }
    void SetUp() override { RestoredWindows().clear(); }
    void TearDown() override { RestoredWindows().clear(); }

    Hwnd Chromium(const std::string& title, bool managed = true, bool visible = true) {
        const Hwnd w = desk.addWindow({.cls = "Chromium",
                                       .text = title + " - Chromium",
                                       .rect = {10, 10, 500, 400},
                                       .visible = visible,
                                       .process = kChromium});
        facts->instances[w] = "chromium";
        if (managed) facts->managed.insert(w);
        return w;
    }
    Hwnd Firefox(const std::string& title) {
        const Hwnd w = desk.addWindow({.cls = "firefox-esr",
                                       .text = title + " \xE2\x80\x94 Mozilla Firefox",
                                       .rect = {10, 10, 500, 400},
                                       .process = kFirefox});
        facts->instances[w] = "Navigator";
        facts->managed.insert(w);
        return w;
    }
    std::string Address(Hwnd browser) {
        const Hwnd edit = AddressBarChain(*windows, browser, true)[4];
        auto text = windows->recentWindowTexts({edit}, kHungTimeoutMs, {kRecentAnswerMs}).front();
        return text ? *text : "(none)";
    }

    std::unique_ptr<platform::Platform> plat = platform::sim::createSimPlatform();
    platform::sim::SimDesktop& desk = platform::sim::desktopOf(*plat);
    std::unique_ptr<platform::BrowserClientFacts> keepFacts;
    TableFacts* facts = nullptr;
    TableFrames* frames = nullptr;
    std::int64_t now = 1000;
    std::unique_ptr<RealBrowserWindows> windows;
};

} // namespace

TEST_F(RealBrowsers, BrowserWindowsGetTheStandInShapeLeadersAndOthersDoNot) {
    const Hwnd leader = Chromium("", false, false);
    const Hwnd page = Chromium("Page");
    const Hwnd standIn = desk.addIEWindow({.caption = "Old - Microsoft Internet Explorer", .url = "http://old/"}).frame;
    const Hwnd editor = desk.addWindow({.cls = "Gedit", .text = "notes - Chromium"});
    frames->answers[kChromium] = {Page("Page", "https://example.com/page")};

    const auto tops = windows->topLevelWindows();
    EXPECT_EQ(std::count(tops.begin(), tops.end(), leader), 0);
    for (Hwnd w : {page, standIn, editor})
        EXPECT_EQ(std::count(tops.begin(), tops.end(), w), 1) << w;
    EXPECT_EQ(windows->className(page), "IEFrame");
    EXPECT_EQ(windows->className(editor), "Gedit");
    EXPECT_EQ(windows->realBrowserOf(page), "Chromium");
    EXPECT_EQ(windows->realBrowserOf(standIn), "");

    // The made-up chain: five parts in a handle space no real window shares.
    const auto chain = AddressBarChain(*windows, page, true);
    std::set<Hwnd> seen(tops.begin(), tops.end());
    for (Hwnd part : chain) {
        ASSERT_TRUE(RealBrowserWindows::isPart(part));
        EXPECT_TRUE(seen.insert(part).second);
        EXPECT_FALSE(desk.exists(part));
        EXPECT_EQ(windows->processOf(part), kChromium);
    }
    EXPECT_EQ(Address(page), "https://example.com/page");
    // The stand-in's own chain is its own.
    EXPECT_EQ(Address(standIn), "http://old/");
    EXPECT_FALSE(RealBrowserWindows::isPart(AddressBarChain(*windows, standIn, true)[4]));
    EXPECT_TRUE(windows->children(editor).empty());
}

TEST_F(RealBrowsers, WindowsPairWithFramesByTitleAndWhereTitlesRepeatByPlace) {
    // Frames come in the browser's order, which need not be the windows' (an --app window, then
    // Ctrl+N): each window gets its own page or none, never another window's.
    const Hwnd app = Chromium("Mail");
    const Hwnd fresh = Chromium("New Tab");
    frames->answers[kChromium] = {Page("New Tab - Chromium", "chrome://newtab/"), Page("Mail", "https://mail/")};
    windows->topLevelWindows();
    EXPECT_EQ(Address(app), "https://mail/");
    EXPECT_EQ(Address(fresh), "chrome://newtab/");

    // Five windows under one title, each in its own place.
    std::vector<Hwnd> same;
    for (int i = 0; i < 5; ++i) {
        same.push_back(Chromium("Same"));
        desk.setRect(same.back(), {100 * i, 10, 100 * i + 400, 310});
    }
    desk.raise(same[2]);
    frames->answers[kChromium].clear();
    for (int i = 4; i >= 0; --i)
        frames->answers[kChromium].push_back(
            At(Page("Same", "https://example.com/" + std::to_string(i)), {100 * i, 10, 100 * i + 400, 310}));
    windows->topLevelWindows();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(Address(same[std::size_t(i)]), "https://example.com/" + std::to_string(i));

    // Two windows of one title in one place cannot be told apart: neither gets an address, nor
    // pages, and neither is ever closed.
    const Hwnd twinA = Chromium("Twin"), twinB = Chromium("Twin");
    frames->answers[kChromium] = {At(Page("Twin", "https://a/"), {10, 10, 500, 400}),
                                  At(Page("Twin", "https://b/"), {10, 10, 500, 400})};
    now += RealBrowserWindows::kFirstReadGraceMs;
    windows->topLevelWindows();
    for (Hwnd w : {twinA, twinB}) {
        EXPECT_EQ(Address(w), "");
        EXPECT_EQ(windows->pageCount(w), 0);
    }

    // A frame read for a window that is not listed (or not there any more) pairs with nothing.
    const Hwnd lone = Chromium("Lone");
    frames->answers[kChromium] = {Page("Lonely", "https://other/"), At(Page("Lone", "https://else/"), {0, 0, 9, 9})};
    windows->topLevelWindows();
    EXPECT_EQ(Address(lone), "");
}

TEST_F(RealBrowsers, PopUpsOfOneTitleInOnePlaceKeepTheirFramesFromTheFirstRead) {
    // Pop-ups of one page open one after another in the same place: each is told apart when it
    // is the only new one, and keeps its frame after.
    std::vector<Hwnd> popups;
    std::vector<TBrowserFrame> answer;
    for (int i = 0; i < 3; ++i) {
        popups.push_back(Chromium("Quiet"));
        answer.push_back(PopUp("Quiet", "https://ads/" + std::to_string(i)));
        frames->answers[kChromium] = answer;
        windows->topLevelWindows();
    }
    std::reverse(frames->answers[kChromium].begin(), frames->answers[kChromium].end());
    windows->topLevelWindows();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Address(popups[std::size_t(i)]), "https://ads/" + std::to_string(i));

    // Two at once: told apart by nothing, they get nothing; unless both show the same.
    for (bool same : {false, true}) {
        const Hwnd a = Chromium("Burst"), b = Chromium("Burst");
        frames->answers[kChromium] = {PopUp("Burst", "https://burst/a"),
                                      PopUp("Burst", same ? "https://burst/a" : "https://burst/b")};
        now += RealBrowserWindows::kFirstReadGraceMs;
        windows->topLevelWindows();
        for (Hwnd w : {a, b})
            EXPECT_EQ(Address(w), same ? "https://burst/a" : "") << same;
        desk.removeWindow(a);
        desk.removeWindow(b);
    }
}

// A pop-up closes and the next one of its title opens in its place while the bus still shows
// the first one's frame: the new window never takes that frame and its address, and gets its
// own once its frame is read (or the old one has been gone long enough).
TEST_F(RealBrowsers, ANewWindowNeverTakesTheFrameOfAWindowThatWent) {
    const Hwnd first = Chromium("Quiet");
    const TBrowserFrame firstFrame = PopUp("Quiet", "https://ads/1");
    frames->answers[kChromium] = {firstFrame};
    windows->topLevelWindows();
    ASSERT_EQ(Address(first), "https://ads/1");

    desk.removeWindow(first);
    const Hwnd second = Chromium("Quiet");
    windows->topLevelWindows();
    now += RealBrowserWindows::kFirstReadGraceMs;
    windows->topLevelWindows();
    EXPECT_EQ(Address(second), "");

    const TBrowserFrame secondFrame = PopUp("Quiet", "https://ads/2");
    frames->answers[kChromium] = {firstFrame, secondFrame};
    windows->topLevelWindows();
    EXPECT_EQ(Address(second), "https://ads/2");

    // A frame left behind for good is free again after a while.
    desk.removeWindow(second);
    const Hwnd third = Chromium("Quiet");
    frames->answers[kChromium] = {secondFrame};
    windows->topLevelWindows();
    EXPECT_EQ(Address(third), "");
    now += RealBrowserWindows::kGoneFrameMs;
    windows->topLevelWindows();
    EXPECT_EQ(Address(third), "https://ads/2");
}

TEST_F(RealBrowsers, ATitleThatMovedOnShowsTheLastReadAMomentThenNothingOfTheOldPage) {
    // A tab switch or a navigation: the window's title changes before its frame is read again.
    TIEList list(*windows, *plat->system);
    list.SetBrowserSuffixes({" - Chromium"});
    const Hwnd w = Chromium("Inbox");
    frames->answers[kChromium] = {Page("Inbox", "https://mail/inbox", 1)};
    list.Refresh();
    ASSERT_EQ(list.FindByHandle(w)->URL, "https://mail/inbox");

    desk.setText(w, "You won! - Chromium");
    frames->requests.clear();
    list.Refresh();
    // Read again at once; meanwhile the window shows the last read as a whole.
    EXPECT_FALSE(frames->requests.empty());
    EXPECT_EQ(list.FindByHandle(w)->DisplayCaption(), "Inbox");
    EXPECT_EQ(list.FindByHandle(w)->URL, "https://mail/inbox");
    EXPECT_EQ(windows->pageCount(w), 1);

    // No read in time: the new title, with neither the old page's address nor its pages.
    now += RealBrowserWindows::kRereadGraceMs;
    list.Refresh();
    EXPECT_EQ(list.FindByHandle(w)->DisplayCaption(), "You won!");
    EXPECT_EQ(list.FindByHandle(w)->URL, "(unknown)");
    EXPECT_EQ(windows->pageCount(w), 0);

    // The read comes: title, address and pages of one moment.
    frames->answers[kChromium] = {Page("You won!", "https://ads/win", 2)};
    list.Refresh();
    EXPECT_EQ(list.FindByHandle(w)->URL, "https://ads/win");
    EXPECT_EQ(windows->pageCount(w), 2);
}

TEST_F(RealBrowsers, AddressFieldDecidesTheBarsAndAnUnreadAddressWaitsAWhile) {
    struct Case {
        const char* name;
        std::optional<TBrowserFrame> frame; // nullopt: nothing read for the process
        bool offBus;
        std::int64_t after; // ms since the window was first seen
        const char* address;
        bool bars;
        int pages;
    } cases[] = {
        {"normal window", Page("T", "https://n/", 3), false, 0, "https://n/", true, 3},
        {"pop-up", PopUp("T", "https://p/"), false, 0, "https://p/", false, 1},
        // A new window's first document: nothing is known of the page on its way.
        {"placeholder page", Blank("T"), false, 0, "(none)", false, 1},
        {"placeholder page, given up on", Blank("T"), false, RealBrowserWindows::kFirstReadGraceMs, "", false, 1},
        {"nothing read of it yet", Unread("T"), false, 0, "(none)", false, 0},
        // Not known in time (a busy browser, a page still loading): listed, its bars kept, or
        // the smart engine would take the browser's own windows for pop-ups.
        {"nothing read of it in time", Unread("T"), false, RealBrowserWindows::kFirstReadGraceMs, "", true, 0},
        {"nothing read yet", std::nullopt, false, 0, "(none)", false, 0},
        {"nothing read in time", std::nullopt, false, RealBrowserWindows::kFirstReadGraceMs, "", true, 0},
        {"browser off the bus", std::nullopt, true, 0, "", true, 0},
    };
    for (const auto& c : cases) {
        frames->answers.clear();
        frames->offBus.clear();
        const Hwnd w = Chromium("T");
        if (c.frame) frames->answers[kChromium] = {*c.frame};
        if (c.offBus) frames->offBus.insert(kChromium);
        windows->topLevelWindows();
        now += c.after;
        windows->topLevelWindows();
        // Not shown to the program half built.
        const auto tops = windows->topLevelWindows();
        const bool listed = std::string(c.address) != "(none)";
        EXPECT_EQ(std::count(tops.begin(), tops.end(), w), listed ? 1 : 0) << c.name;
        if (listed) {
            EXPECT_EQ(Address(w), c.address) << c.name;
            EXPECT_EQ(windows->isVisible(AddressBarChain(*windows, w, true)[2]), c.bars) << c.name;
            EXPECT_EQ(windows->pageCount(w), c.pages) << c.name;
        }
        desk.removeWindow(w);
    }
}

TEST_F(RealBrowsers, AReadThatMissesTheAddressKeepsItUnderTheSameTitleButNeverThePages) {
    const Hwnd w = Chromium("T");
    frames->answers[kChromium] = {Page("T", "https://first/", 1)};
    windows->topLevelWindows();
    frames->answers[kChromium] = {Unread("T")};
    now += 5000;
    windows->topLevelWindows();
    EXPECT_EQ(Address(w), "https://first/");
    EXPECT_EQ(windows->pageCount(w), 0);
    EXPECT_TRUE(windows->isVisible(AddressBarChain(*windows, w, true)[2]));
}

TEST_F(RealBrowsers, CaptionSuffixesAreCutAsTheCaptionCheckIs) {
    TIEList list(*windows, *plat->system);
    list.SetBrowserSuffixes({" - Chromium", " \xE2\x80\x94 Mozilla Firefox"});
    const Hwnd chromium = Chromium("News");
    const Hwnd firefox = Firefox("Ads \xE2\x80\x94 today");
    const Hwnd standIn = desk.addIEWindow({.caption = "Old - Microsoft Internet Explorer", .url = "http://old/"}).frame;
    const Hwnd other = desk.addWindow({.cls = "Gedit", .text = "notes - Chromium"});
    frames->answers[kChromium] = {Page("News", "https://news/")};
    frames->answers[kFirefox] = {PopUp("Ads \xE2\x80\x94 today", "https://ads/")};
    list.Refresh();
    struct Expect {
        Hwnd w;
        const char* caption; // nullptr: not listed
        const char* url;
    } expected[] = {
        {chromium, "News", "https://news/"},
        {firefox, "Ads \xE2\x80\x94 today", "https://ads/"},
        {standIn, "Old", "http://old/"},
        {other, nullptr, nullptr},
    };
    for (const auto& e : expected) {
        const TWindowInfo* entry = list.FindByHandle(e.w);
        if (!e.caption) {
            EXPECT_EQ(entry, nullptr);
            continue;
        }
        ASSERT_NE(entry, nullptr) << e.caption;
        EXPECT_EQ(entry->DisplayCaption(), e.caption);
        EXPECT_EQ(entry->URL, e.url);
    }
}

TEST_F(RealBrowsers, EveryCloseOfARealBrowserWindowOnlyAsksIt) {
    TIEList list(*windows, *plat->system);
    list.SetBrowserSuffixes({" - Chromium"});
    const Hwnd popup = Chromium("Pop");
    const Hwnd stubborn = Chromium("Leave site?");
    facts->refusesClose.insert(stubborn);
    frames->answers[kChromium] = {PopUp("Pop", "https://pop/"), Page("Leave site?", "https://stay/")};
    list.Refresh();
    desk.clearLogs();

    list.FindByHandle(popup)->Kill("");
    windows->postMessage(stubborn, msg::WM_CLOSE);
    struct Yes : Dialogs {
        MsgResult messageBox(const std::string&, const std::string&, MsgIcon, MsgButtons) override {
            return MsgResult::Yes;
        }
    } yes;
    TBlexLists noLists;
    TTrashItems trash(*windows, *plat->system, nullptr);
    CloseAllWindows(list, noLists, trash, yes, {});
    windows->broadcastMessage(msg::WM_FONTCHANGE);
    windows->postMessage(AddressBarChain(*windows, popup, true)[4], msg::WM_CLOSE);

    // The kill and "close all" each ask the pop-up once; the window that refuses is left alone.
    EXPECT_EQ(facts->asked, (std::vector<Hwnd>{popup, popup}));
    for (Hwnd w : {popup, stubborn}) {
        EXPECT_TRUE(desk.exists(w));
        for (std::uint32_t m : {msg::WM_CLOSE, msg::WM_QUIT, msg::WM_FONTCHANGE})
            EXPECT_EQ(desk.messageCount(w, m), 0u) << m;
    }
}

TEST_F(RealBrowsers, AWindowHoldingOtherTabsIsNeverClosedForOneAndTheTrashSaysSo) {
    struct Told : Notices {
        std::vector<std::string> titles;
        void ShowNotice(const std::string& title, const std::string&, NoticeIcon, bool) override {
            titles.push_back(title);
        }
    } told;
    TIEList list(*windows, *plat->system);
    list.SetBrowserSuffixes({" - Chromium"});
    TTrashItems trash(*windows, *plat->system, nullptr);
    trash.SetNotices(&told);
    struct Case {
        const char* title;
        TBrowserFrame frame;
        bool closed;
        const char* note;
    } cases[] = {
        {"Alone", Page("Alone", "https://ad/", 1), true, ""},
        {"Pop-up", PopUp("Pop-up", "https://ad/"), true, ""},
        {"Six tabs", Page("Six tabs", "https://ad/", 6), false, "not closed: 5 other tabs in this window"},
        {"Two tabs", Page("Two tabs", "https://ad/", 2), false, "not closed: 1 other tab in this window"},
        {"Uncounted", Page("Uncounted", "https://ad/", 0), false,
         "not closed: the tabs of this window could not be counted"},
    };
    for (const auto& c : cases) {
        const Hwnd w = Chromium(c.title);
        frames->answers[kChromium] = {c.frame};
        list.Refresh();
        facts->asked.clear();
        TWindowInfo* e = list.FindByHandle(w);
        ASSERT_NE(e, nullptr) << c.title;
        const TTrashItem& item = trash.Add(w, e->DisplayCaption(), e->URL, trash_engine::BlacklistURL, 1.0, "detail");
        e->Kill("");
        // Whoever asks: a kill, "close all", a post of its own.
        windows->postMessage(w, msg::WM_CLOSE);
        EXPECT_EQ(facts->asked.size(), c.closed ? 2u : 0u) << c.title;
        EXPECT_EQ(item.Note, c.note) << c.title;
        EXPECT_EQ(item.Window, w);
        if (!c.closed) {
            EXPECT_EQ(TrashDetail(item), "This window was " + std::string(c.note) + ".\r\n\r\ndetail");
        }
        desk.removeWindow(w);
    }
    // The user is told once a run.
    EXPECT_EQ(told.titles, std::vector<std::string>{"Tab left open"});
}

TEST_F(RealBrowsers, RestoreOpensTheAddressAsOneArgumentOfTheSameBrowser) {
    struct Dlg : Dialogs {
        std::vector<std::string> texts;
        MsgResult messageBox(const std::string& text, const std::string&, MsgIcon, MsgButtons) override {
            texts.push_back(text);
            return MsgResult::Ok;
        }
    } dialogs;
    Hwnd opened = 0;
    // A scan runs while the restore waits: it must take the new window for the restored one.
    TIEList list(*windows, *plat->system);
    list.SetBrowserSuffixes({" - Chromium"});
    std::vector<std::int32_t> agesSeen;
    struct ScanningEvents : EventLoop {
        std::function<void()> scan;
        void processMessages() override { scan(); }
    } events;
    events.scan = [&] {
        for (const auto& e : list.Preview())
            if (e->Handle == opened) agesSeen.push_back(e->Age());
        list.Refresh();
        if (const TWindowInfo* e = list.FindByHandle(opened)) agesSeen.push_back(e->Age());
    };
    TBlexLists lists;
    for (auto* slot :
         {&lists.CaptionBlacklist, &lists.URLBlacklist, &lists.CaptionExclusionlist, &lists.URLExclusionlist})
        *slot = std::make_unique<TBLEXItems>("", "L");
    TRestoreServices services{*windows, *plat->system, dialogs, events, lists};

    struct Case {
        const char* url;
        const char* command;
        bool starts;
    } cases[] = {
        {"https://x/?a=1&b=\"; rm -rf ~", "chromium", true},
        {"--renderer-cmd-prefix=sh", "chromium", false},
        {"(unknown)", "chromium", false},
        {"https://x/", "", false},
    };
    // The browser runs with a profile of its own: the new window must go to that process.
    facts->commandLines[kChromium] = {"/usr/lib/chromium/chromium", "--no-sandbox", "--user-data-dir=/home/u/work",
                                      "--disable-gpu", "https://start/"};
    const Hwnd killed = Chromium("Killed");
    frames->answers[kChromium] = {Page("Killed", "https://start/")};
    windows->topLevelWindows();
    const auto instance = windows->realBrowserInstanceArguments(killed);
    EXPECT_EQ(instance, (std::vector<std::string>{"--no-sandbox", "--user-data-dir=/home/u/work"}));
    desk.removeWindow(killed);
    for (const auto& c : cases) {
        TTrashItem item;
        item.Caption = "Pop";
        item.URL = c.url;
        item.Browser = "Chromium";
        item.BrowserCommand = c.command;
        item.BrowserInstance = instance;
        item.WindowRect = {10, 20, 410, 320};
        const auto before = desk.processes().size();
        dialogs.texts.clear();
        agesSeen.clear();
        // The browser shows the new window while the restore waits.
        desk.after(100, [&](platform::sim::SimDesktop&) {
            if (!c.starts) return;
            opened = Chromium("Pop");
            frames->answers[kChromium] = {Page("Pop", c.url)};
        });
        const Hwnd found = RestoreTrashItem("unused", item, false, services);
        const auto processes = desk.processes();
        if (!c.starts) {
            EXPECT_EQ(processes.size(), before) << c.url;
            EXPECT_EQ(dialogs.texts.size(), 1u) << c.url;
            continue;
        }
        ASSERT_EQ(processes.size(), before + 1);
        EXPECT_EQ(processes.back().Arguments,
                  (std::vector<std::string>{"chromium", "--no-sandbox", "--user-data-dir=/home/u/work", "--new-window",
                                            c.url}));
        EXPECT_EQ(found, opened);
        ASSERT_FALSE(agesSeen.empty());
        for (std::int32_t age : agesSeen)
            EXPECT_EQ(age, age_mark::Restored);
        EXPECT_TRUE(PendingBrowserRestores().empty());
        EXPECT_TRUE(dialogs.texts.empty());
    }
}

TEST_F(RealBrowsers, ABrowserOffTheBusIsReportedOnceAfterAMoment) {
    Chromium("T");
    frames->offBus.insert(kChromium);
    windows->topLevelWindows();
    EXPECT_TRUE(windows->takeUnreadableBrowsers().empty());
    now += RealBrowserWindows::kUnreadableAfterMs;
    windows->topLevelWindows();
    EXPECT_EQ(windows->takeUnreadableBrowsers(), std::vector<std::string>{"Chromium"});
    now += 10000;
    windows->topLevelWindows();
    EXPECT_TRUE(windows->takeUnreadableBrowsers().empty());
}

TEST_F(RealBrowsers, AnswersWakeTheScanOnlyWhenTheyChangeSomething) {
    Chromium("T");
    frames->answers[kChromium] = {Page("T", "https://a/")};
    windows->topLevelWindows();
    frames->fresh = true;
    EXPECT_FALSE(windows->takeChanges());
    frames->answers[kChromium] = {Page("T", "https://a/", 2)};
    frames->fresh = true;
    EXPECT_TRUE(windows->takeChanges());
    windows->topLevelWindows();
    frames->answers[kChromium] = {Page("T", "https://b/", 2)};
    frames->fresh = true;
    EXPECT_TRUE(windows->takeChanges());
}

TEST(WatchedBrowsers, OnlyTheOptionsThatChooseTheRunningInstanceAreKept) {
    using Args = std::vector<std::string>;
    struct Case {
        Args commandLine;
        Args kept;
    } cases[] = {
        {{"/usr/lib/chromium/chromium", "--no-sandbox", "--user-data-dir=/p/c", "--profile-directory=Profile 1",
          "--ozone-platform=x11", "http://a/"},
         {"--no-sandbox", "--user-data-dir=/p/c", "--profile-directory=Profile 1"}},
        // Chromium's switches take no separate value; an empty one names nothing.
        {{"chromium", "--user-data-dir", "/p/c", "--user-data-dir="}, {}},
        {{"/usr/lib/firefox-esr/firefox-esr", "--profile", "/p/f", "--new-instance", "http://a/"},
         {"--profile", "/p/f"}},
        {{"firefox", "-profile", "/p/f", "-P", "work"}, {"-profile", "/p/f", "-P", "work"}},
        // -P alone opens the profile manager; an option where the value should be is no value.
        {{"firefox", "-P", "--profile", "--new-window", "http://a/"}, {}},
        {{"firefox", "--no-remote", "-new-instance", "--", "--profile"}, {}},
        {{"chromium"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::InstanceArguments(c.commandLine), c.kept)
            << (c.commandLine.empty() ? "" : c.commandLine[0]);
}

TEST(WatchedBrowsers, AProcessTitleJoinedBySpacesIsCutBackIntoItsArguments) {
    using Args = std::vector<std::string>;
    const auto exists = [](const std::string& path) { return path == "/home/u/My Profile" || path == "/p"; };
    struct Case {
        const char* title;
        Args arguments;
    } cases[] = {
        {"/usr/lib/chromium/chromium --no-sandbox --user-data-dir=/p --disable-gpu http://a/ http://b/",
         {"/usr/lib/chromium/chromium", "--no-sandbox", "--user-data-dir=/p", "--disable-gpu"}},
        {"/usr/lib/chromium/chromium --user-data-dir=/home/u/My Profile http://a/",
         {"/usr/lib/chromium/chromium", "--user-data-dir=/home/u/My Profile"}},
        // A folder that is not there keeps nothing after its first word that could be an address.
        {"chromium --user-data-dir=/gone/x y", {"chromium", "--user-data-dir=/gone/x"}},
        {"chromium", {"chromium"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SplitJoinedCommandLine(c.title, exists), c.arguments) << c.title;
}

TEST(WatchedBrowsers, WindowClassesFindTheirBrowser) {
    const auto defaults = platform::DefaultWatchedBrowsers();
    struct Case {
        const char* instance;
        const char* cls;
        const char* browser; // nullptr: none
    } cases[] = {
        {"chromium", "Chromium", "Chromium"},
        {"chromium (/tmp/profile)", "Chromium", "Chromium"},
        {"chromium-browser", "Chromium", nullptr},
        {"Navigator", "firefox-esr", "Firefox ESR"},
        {"Navigator", "firefox", "Firefox"},
        {"navigator", "FIREFOX", "Firefox"},
        {"Toolkit", "firefox-esr", nullptr},
        {"iexplore", "IEFrame", nullptr},
        {"", "", nullptr},
    };
    for (const auto& c : cases) {
        const auto* b = platform::FindWatchedBrowser(defaults, c.instance, c.cls);
        EXPECT_EQ(b ? b->Name : std::string("(none)"), c.browser ? c.browser : "(none)") << c.instance << "/" << c.cls;
    }
}
