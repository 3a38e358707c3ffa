// The real program, the real bridge host and the bridge's extension in real Chromium and
// Firefox ESR, run inside `tests/support/browsers.sh run --bridge PROGRAM_DIR`: a blacklisted
// pop-up tab is closed alone among its window's tabs, a pop-up window alone beside its opener,
// a restore brings the page back into its window, a CTRL-held click keeps what it opened, and
// hostile pages (a huge title, control characters, a flood of pop-ups) change none of that.
// Inside `browsers.sh run --sway` the same with the browsers and the program as native Wayland
// clients of a headless sway, no X server at all.

#include "platform/linux/bus/UnixMessageBus.h"
#include "system/MainWindowMessages.h"
#include "support/RealBrowserCase.h"

#include <algorithm>

using namespace pw;
using namespace pw::platform;
using namespace pw::test;

namespace {

class Bridge : public RealBrowserCase {
  protected:
    void SetUp() override {
        if (Env("PW_BRIDGE_DIR").empty()) GTEST_SKIP() << "runs inside tests/support/browsers.sh run --bridge";
        if (Env(GetParam().PidVariable).empty()) GTEST_SKIP() << GetParam().Harness << " is not running";
        PrepareProgram("/tmp/pw-bridge-XXXXXX");
        Set("Use smart=1", "Use smart=0");
        // An address item that no opener's address (holding the pop-up's, encoded) matches.
        Set("Caption 0=*popunder*", "Caption 0=*&kill=yes*", "BLEXLists.ini");
        StartProgram();
        // Bridged once a tab that is not shown is listed: from outside only a window's
        // selected tab can be seen. (The host tries the program's stream every 2 s.)
        const std::string probe = "Probe " + std::to_string(::getpid()) + "-" + std::to_string(++cases);
        ASSERT_EQ(harness("open", "/page?title=" + Encoded(probe + " hidden")), 0);
        ASSERT_TRUE(waitUntil([&] { return windowTitled(probe + " hidden") != 0; }, 20000));
        ASSERT_TRUE(activate(probe + " hidden")) << titles();
        ASSERT_EQ(harness("tab", "/page?title=" + Encoded(probe + " shown")), 0);
        ASSERT_TRUE(waitUntil([&] { return read().open(probe + " hidden") && read().open(probe + " shown"); }, 30000))
            << "the browser was not bridged\n" << dump();
    }

    std::string titles() const {
        std::string out;
        for (const auto& [w, text] : windows())
            out += std::to_string(w) + " " + text.substr(0, 100) + "\n";
        return out;
    }
    bool alive() const { return waitpid(pid, nullptr, WNOHANG) == 0; }
    int harness(const char* command, const std::string& pathAndQuery) const {
        return RunProgram({Env("PW_BROWSERS"), command, GetParam().Harness, url(pathAndQuery)});
    }
    // Brings the window forward; a window just made may refuse at first (not mapped yet).
    bool activate(Hwnd w) const {
        return w != 0 && waitUntil([&] { return focus(w); }, 10000);
    }
    // The same for the window showing this title, looked up again at every try.
    bool activate(const std::string& title) const {
        return waitUntil(
            [&] {
                const Hwnd w = windowTitled(title);
                return w != 0 && focus(w);
            },
            20000);
    }
    // A new tab in the window whose selected tab is titled `into`.
    void openTab(const std::string& into, const std::string& pathAndQuery) {
        ASSERT_TRUE(waitUntil([&] { return windowTitled(into) != 0; }, 20000)) << into;
        ASSERT_TRUE(activate(into));
        ASSERT_EQ(harness("tab", pathAndQuery), 0);
    }
    // A window of tabs titled `titles`, the last one selected.
    void openTabs(const std::vector<std::string>& titles) {
        ASSERT_EQ(harness("open", "/page?title=" + Encoded(titles.front())), 0);
        for (std::size_t i = 1; i < titles.size(); ++i)
            openTab(titles[i - 1], "/page?title=" + Encoded(titles[i]));
        ASSERT_TRUE(waitUntil([&] { return windowTitled(titles.back()) != 0; }, 20000));
    }
    bool listed(const std::vector<std::string>& titles) const {
        const ProgramState s = read();
        return std::all_of(titles.begin(), titles.end(), [&](const auto& t) { return s.open(t) != nullptr; });
    }
    int trashed(const std::string& engine, const std::string& urlPrefix) const {
        int n = 0;
        for (const auto& t : read().Trash)
            n += t.Engine == engine && t.URL.rfind(url(urlPrefix), 0) == 0;
        return n;
    }
    int requests(const std::string& pathAndQuery) const {
        return std::atoi(Output({"curl", "-s", url("/requests?path=" + Encoded(pathAndQuery))}).c_str());
    }

    static inline int cases = 0;
};

} // namespace

// A page in a window of five opens a blacklisted page as a tab (window.open without features):
// that tab alone goes, the five stay; restored, it comes back as a tab of the same window.
TEST_P(Bridge, APopUpTabIsClosedAloneAndRestoredIntoItsWindow) {
    const std::vector<std::string> tabs{"One", "Two", "Three", "Four"};
    openTabs(tabs);
    const std::string popup = "/page?title=Quiet&kill=yes&n=tab";
    openTab("Four", "/tabopener?title=Offers&open=" + Encoded(popup));
    ASSERT_TRUE(waitUntil([&] { return trashed("Blacklist url", popup) >= 1; }, 20000)) << dump();
    ASSERT_TRUE(ticks(2));
    const ProgramState s = read();
    EXPECT_TRUE(listed({"One", "Two", "Three", "Four", "Offers"})) << dump();
    EXPECT_EQ(s.open("Quiet"), nullptr) << dump();
    for (const auto& t : s.Trash)
        EXPECT_EQ(t.Detail.find("This window was not closed"), std::string::npos) << t.Detail;
    // (The program may judge the tab again while its close is on its way, once its title
    // comes: one closeTab, a second trash entry of the same page.)
    for (const auto& t : s.Trash)
        EXPECT_EQ(t.URL, url(popup)) << dump();
    ASSERT_TRUE(waitUntil([&] { return tabsOf("Offers") == 5; }, 10000))
        << Output({Env("PW_BROWSERS"), "tabs", GetParam().Harness});

    // Restored from the trash: a tab again, in the window it was in (never killed again).
    UnixMessageBus bus;
    ASSERT_TRUE(bus.postMessage(kMainWindowClass, wm::UndoLastKill));
    ASSERT_TRUE(waitUntil(
        [&] {
            const ProgramState now = read();
            const auto* o = now.open("Quiet");
            return o && o->Age < 0 && o->URL == url(popup);
        },
        30000))
        << dump();
    ASSERT_TRUE(waitUntil([&] { return tabsOf("Quiet") == 6; }, 10000))
        << Output({Env("PW_BROWSERS"), "tabs", GetParam().Harness});
    EXPECT_TRUE(listed({"One", "Two", "Three", "Four", "Offers"})) << dump();
}

// window.open with features makes a pop-up window: closed, its opener untouched; restored as a
// pop-up window again.
TEST_P(Bridge, APopUpWindowIsClosedAndItsOpenerStays) {
    const std::string popup = "/page?title=Quiet&kill=yes&n=window";
    ASSERT_EQ(harness("open", "/opener?title=Opener&popup=" + Encoded(popup) + "&width=400&height=300"), 0);
    ASSERT_TRUE(waitUntil([&] { return trashed("Blacklist url", popup) >= 1; }, 20000)) << dump();
    ASSERT_TRUE(waitUntil([&] { return windowTitled("Quiet") == 0; }, 10000));
    ASSERT_TRUE(ticks(2));
    const ProgramState s = read();
    ASSERT_NE(s.open("Opener"), nullptr) << dump();
    EXPECT_EQ(s.open("Quiet"), nullptr) << dump();
    EXPECT_NE(windowTitled("Opener"), 0u);
    EXPECT_EQ(tabsOf("Opener"), 1);

    UnixMessageBus bus;
    ASSERT_TRUE(bus.postMessage(kMainWindowClass, wm::UndoLastKill));
    ASSERT_TRUE(waitUntil(
        [&] {
            const ProgramState now = read();
            const auto* o = now.open("Quiet");
            return o && o->Age < 0 && o->URL == url(popup);
        },
        30000))
        << dump();
    ASSERT_NE(read().open("Opener"), nullptr) << dump();
}

// CTRL held at the click that opens a page keeps that page, blacklisted or not (as CTRL held
// while a window opens always did); the same click without CTRL loses it.
TEST_P(Bridge, ACtrlClickKeepsTheBlacklistedPageItOpens) {
    struct Case {
        const char* name;
        std::vector<std::string> keys; // held around the click
        bool kept;
    } cases[] = {{"plain", {}, false}, {"ctrl", {"ctrl"}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string title = std::string("Checkout ") + c.name;
        const std::string popup = std::string("/page?title=Quiet&kill=yes&n=click-") + c.name;
        ASSERT_EQ(harness("open", "/clickopener?title=" + Encoded(title) + "&popup=" + Encoded(popup) +
                                      "&width=420&height=320"),
                  0);
        ASSERT_TRUE(waitUntil([&] { return windowTitled(title) != 0 && read().open(title); }, 20000)) << dump();
        ASSERT_TRUE(activate(title));
        const std::string w = std::to_string(windowTitled(title));
        std::vector<std::string> args{"xdotool", "windowactivate", "--sync", w, "mousemove", "--window", w, "300", "300"};
        for (const auto& k : c.keys)
            args.insert(args.end(), {"keydown", k});
        args.insert(args.end(), {"click", "1"});
        for (const auto& k : c.keys)
            args.insert(args.end(), {"keyup", k});
        // Sway: a virtual pointer's click, the keys held by a virtual keyboard.
        if (UnderSway()) {
            args = {Env("PW_BROWSERS"), "click", w, "300", "300"};
            args.insert(args.end(), c.keys.begin(), c.keys.end());
        }
        ASSERT_EQ(RunProgram(args), 0);
        if (c.kept) {
            ASSERT_TRUE(waitUntil([&] { return read().open("Quiet") != nullptr; }, 20000)) << dump();
            ASSERT_TRUE(ticks(3));
            EXPECT_EQ(trashed("Blacklist url", popup), 0) << dump();
            ASSERT_NE(read().open("Quiet"), nullptr) << dump();
            EXPECT_EQ(read().open("Quiet")->URL, url(popup));
        } else {
            ASSERT_TRUE(waitUntil([&] { return trashed("Blacklist url", popup) >= 1; }, 20000)) << dump();
        }
        ASSERT_NE(read().open(title), nullptr) << dump();
    }
}

// `popwarden --boss-key` minimises the browser's windows through the bridge and hides the
// program's own; again, and both are back (the page sees itself hidden and shown again). Sway
// has no minimised state: it leaves the browsers' windows on screen (Chromium believes itself
// minimised until its next configure, Firefox never does), so there only the program's window
// can be seen to go.
TEST_P(Bridge, TheBossKeyHidesTheBrowsersWindowsAndTheProgramsOwnAndBringsThemBack) {
    const std::string name = "boss-" + std::to_string(::getpid()) + "-" + std::to_string(cases);
    ASSERT_EQ(harness("open", "/visibility?title=Watched&name=" + name), 0);
    ASSERT_TRUE(waitUntil([&] { return read().open("Watched") != nullptr; }, 20000)) << dump();
    const auto said = [&] { return Output({"curl", "-s", url("/records?name=" + name)}); };
    ASSERT_TRUE(waitUntil([&] { return said() == "visible\n"; }, 10000)) << said();
    const auto programShown = [&] {
        for (const auto& [w, text] : windows())
            if (text == "Hbw Popwarden!") return UnderSway() ? SwayViewShown(w) : ws->isVisible(w);
        return false;
    };
    ASSERT_TRUE(waitUntil(programShown, 20000)) << titles();
    const bool told = !UnderSway();
    for (const int boss : {1, 0}) {
        SCOPED_TRACE(boss ? "hidden" : "back");
        ASSERT_EQ(RunProgram({(program / "popwarden").string(), "--boss-key"}), 0);
        ASSERT_TRUE(waitUntil([&] { return read().Boss == boss; }, 10000));
        EXPECT_TRUE(waitUntil([&] { return programShown() == (boss == 0); }, 10000)) << titles();
        if (told) {
            const char* seen = boss ? "visible\nhidden\n" : "visible\nhidden\nvisible\n";
            EXPECT_TRUE(waitUntil([&] { return said() == seen; }, 10000)) << said();
        }
        if (ws) {
            const Hwnd w = windowTitled("Watched");
            const auto minimised = [&] {
                const auto p = ws->placement(w);
                return p && p->ShowCmd == ShowCommand::ShowMinimized;
            };
            EXPECT_TRUE(waitUntil([&] { return minimised() == (boss == 1); }, 10000));
        }
    }
    // Out of boss mode the page is judged as before.
    ASSERT_TRUE(ticks(2));
    EXPECT_NE(read().open("Watched"), nullptr) << dump();
}

// Pages that try to break the wire or drown the program: it goes on answering and judging,
// and the user's tabs stay.
TEST_P(Bridge, HostilePagesNeitherStopTheProgramNorCostTheUsersTabs) {
    // In one window: the user's page, a title of 1 MiB (cut to 64 KiB on the wire), one of
    // control characters, one right to left with bidi overrides, and the user's second page.
    ASSERT_EQ(harness("open", "/page?title=Mine%201"), 0);
    ASSERT_TRUE(activate("Mine 1")) << titles();
    const Hwnd mine = windowTitled("Mine 1");
    ASSERT_NE(mine, 0u) << titles();
    const auto tabIn = [&](const std::string& pathAndQuery) {
        return activate(mine) && harness("tab", pathAndQuery) == 0;
    };
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    const std::string control = std::string("Bell\x07") + "Tab\t" + "Esc\x1b" + "Del\x7f end";
    const std::string rtl = hebrew + " \xE2\x80\x8F\xE2\x80\xAE" "evil\xE2\x80\xAC";
    ASSERT_TRUE(tabIn("/bigtitle?kb=1024"));
    ASSERT_TRUE(tabIn("/page?title=" + Encoded(control)));
    ASSERT_TRUE(tabIn("/page?title=" + Encoded(rtl)));
    ASSERT_TRUE(tabIn("/page?title=Mine%202"));
    const auto startsWith = [&](const std::string& prefix) {
        const ProgramState s = read();
        return std::any_of(s.Open.begin(), s.Open.end(), [&](const auto& o) { return o.Caption.rfind(prefix, 0) == 0; });
    };
    ASSERT_TRUE(waitUntil([&] { return startsWith("\xC3\xA9xxxx") && startsWith(hebrew) && listed({"Mine 2"}); }, 30000))
        << dump();
    ASSERT_TRUE(waitUntil([&] { return tabsOf("Mine 2") == 5; }, 10000))
        << Output({Env("PW_BROWSERS"), "tabs", GetParam().Harness});

    // Two hundred blacklisted pop-ups from one page, opened in a loop (as tabs of its window),
    // each at an address of its own.
    const std::string flood = "/page?title=Quiet&kill=yes&n=flood";
    ASSERT_EQ(harness("open", "/opener?title=Flood&count=200&distinct=1&popup=" + Encoded(flood)), 0);
    ASSERT_TRUE(waitUntil([&] { return trashed("Blacklist url", flood) >= 1; }, 30000)) << dump();
    ASSERT_TRUE(waitUntil([&] { return tabsOf("Flood") == 1; }, 120000))
        << Output({Env("PW_BROWSERS"), "tabs", GetParam().Harness});
    ASSERT_TRUE(alive());
    ASSERT_TRUE(ticks(2)) << "the program stopped ticking";
    const ProgramState s = read();
    EXPECT_EQ(s.open("Quiet"), nullptr) << dump();
    EXPECT_TRUE(listed({"Mine 1", "Mine 2", "Flood"})) << dump();
    EXPECT_EQ(tabsOf("Mine 2"), 5) << Output({Env("PW_BROWSERS"), "tabs", GetParam().Harness});
    for (const auto& t : s.Trash)
        EXPECT_EQ(t.URL.rfind(url(flood) + "&i=", 0), 0u) << t.URL;
}

INSTANTIATE_TEST_SUITE_P(Browsers, Bridge, ::testing::Values(kChromium, kFirefox),
                         [](const auto& info) { return std::string(info.param.Harness); });
