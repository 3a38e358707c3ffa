// The real program against real Chromium and Firefox ESR, run inside tests/support/browsers.sh
// (Xvfb, openbox, a private session bus with accessibility, the loopback page server, both
// browsers started once): pop-ups opened with window.open are killed by the lists while their
// opener stays, the smart engine scores a pop-up's read-only address field, a restore opens
// the address in a new window of the same browser, and the open-windows page lists the
// browsers' windows with their addresses, also five windows under one title.

#include "platform/linux/bus/UnixMessageBus.h"
#include "system/MainWindowMessages.h"
#include "support/RealBrowserCase.h"

#include <algorithm>
#include <fstream>
#include <map>

namespace fs = std::filesystem;
using namespace pw;
using namespace pw::platform;
using namespace pw::test;

namespace {

class RealBrowsers : public RealBrowserCase {
  protected:
    void SetUp() override {
        if (Env("PW_BROWSERS").empty()) GTEST_SKIP() << "runs inside tests/support/browsers.sh";
        PrepareProgram("/tmp/pw-real-XXXXXX");
        Set("Use smart=1", smart ? "Use smart=1" : "Use smart=0");
        if (!safeSmart) {
            Set("Safe Smart=1", "Safe Smart=0");
            // Above the opener's 20 points for "popup" in its address, below the pop-up's 20 for
            // "WINNER" in its caption and 4 for the bars its read-only address field leaves out.
            Set("Smart sensitivity=50", "Smart sensitivity=22");
        }
        // An address item that the opener's address (holding the pop-up's, encoded) does not match.
        Set("Caption 0=*popunder*", "Caption 0=*&kill=yes*", "BLEXLists.ini");
        StartProgram();
    }

    // A page of the browser that opens a pop-up of `popup` (a path of the page server) at load.
    void openWithPopup(const std::string& opener, const std::string& popup) {
        const std::string page =
            "/opener?title=" + Encoded(opener) + "&popup=" + Encoded(popup) + "&width=420&height=300&left=200&top=150";
        ASSERT_EQ(RunProgram({Env("PW_BROWSERS"), "open", GetParam().Harness, url(page)}), 0);
    }
    bool ownWindowListed(const std::string& title) const {
        const auto s = read();
        return s.open(title) != nullptr;
    }
    std::string harness(const char* command, const std::string& argument) const {
        return RunProgram({Env("PW_BROWSERS"), command, GetParam().Harness, argument}) == 0 ? "" : "failed";
    }
    // A new tab in the window titled `into`: the browser takes the window that has the focus last.
    void openTab(const std::string& into, const std::string& pathAndQuery) {
        ASSERT_TRUE(waitUntil([&] { return windowTitled(into) != 0; }, 20000)) << into;
        ASSERT_EQ(RunProgram({"xdotool", "windowactivate", "--sync", std::to_string(windowTitled(into))}), 0);
        ASSERT_EQ(harness("tab", url(pathAndQuery)), "");
    }
    int allTabs() const {
        int n = 0;
        for (const auto& w : tabbedWindows())
            n += w.tabs;
        return n;
    }
    // Keys through xdotool, to the window with this title (the user typing into it).
    bool typeInto(const std::string& title, const std::vector<std::string>& xdotoolArgs) const {
        const Hwnd w = windowTitled(title);
        if (!w) return false;
        std::vector<std::string> args{"xdotool", "windowactivate", "--sync", std::to_string(w)};
        args.insert(args.end(), xdotoolArgs.begin(), xdotoolArgs.end());
        return RunProgram(args) == 0;
    }
    int logCount(const std::string& prefix) const {
        std::ifstream in(root / "log", std::ios::binary);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line.rfind(prefix, 0) == 0;
        return n;
    }

    bool smart = false;
    bool safeSmart = false;
};

class RealBrowsersSmart : public RealBrowsers {
  protected:
    void SetUp() override {
        smart = true;
        RealBrowsers::SetUp();
    }
};

// The smart engine as it comes: safe smart on, the default sensitivity.
class RealBrowsersSafeSmart : public RealBrowsers {
  protected:
    void SetUp() override {
        smart = true;
        safeSmart = true;
        RealBrowsers::SetUp();
    }
};

} // namespace

TEST_P(RealBrowsers, ListsKillThePopUpWithinTwoTicksAndTheOpenerStays) {
    struct Case {
        const char* opener;
        const char* popupTitle;
        const char* popupPath;
        const char* engine;
    } cases[] = {
        {"Caption case", "You are our lucky visitor", "/page?title=You%20are%20our%20lucky%20visitor",
         "Blacklist caption"},
        {"Address case", "Quiet", "/page?title=Quiet&kill=yes", "Blacklist url"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.engine);
        openWithPopup(c.opener, c.popupPath);
        // Killed within two ticks of being listed (an early pass may kill it before any tick lists it).
        long firstListed = -1, killedAt = -1;
        ASSERT_TRUE(waitUntil(
            [&] {
                const ProgramState now = read();
                if (firstListed < 0 && now.open(c.popupTitle)) firstListed = now.Tick;
                // Chromium titles a pop-up with its address until the page has loaded; the
                // caption item matches that title too.
                bool killed = false;
                for (const auto& t : now.Trash)
                    killed |= t.Engine == c.engine && std::string_view(t.Caption).ends_with(c.popupTitle);
                if (!killed) return false;
                killedAt = now.Tick;
                return true;
            },
            20000))
            << dump();
        if (firstListed >= 0) {
            EXPECT_LE(killedAt - firstListed, 2);
        }
        // Only the pop-up's window went.
        ASSERT_TRUE(waitUntil([&] {
            for (Hwnd w : ws->topLevelWindows())
                if (ws->windowText(w) == c.popupTitle + std::string(GetParam().Suffix)) return false;
            return true;
        }));
        ASSERT_TRUE(ticks(2));
        const ProgramState s = read();
        EXPECT_EQ(s.open(c.popupTitle), nullptr) << dump();
        ASSERT_NE(s.open(c.opener), nullptr) << dump();
        EXPECT_EQ(s.open(c.opener)->URL.find(Env("PW_HTTP_BASE") + "/opener?"), 0u) << s.open(c.opener)->URL;
        // The address that matched (a caption kill may come before the pop-up's page has loaded).
        if (c.engine == std::string("Blacklist url"))
            for (const auto& t : s.Trash)
                if (t.Caption == c.popupTitle && t.Engine == c.engine) {
                    EXPECT_EQ(t.URL, url(c.popupPath));
                }
    }

    // Restore: CTRL+SHIFT+BACKSPACE opens the last one again in a new window of the same browser,
    // through the browser's own command (the defaults): it must reach the running browser with
    // the profile the harness started it with.
    UnixMessageBus bus;
    ASSERT_TRUE(bus.findWindow("TfrmPopwardenMain"));
    ASSERT_TRUE(bus.postMessage(kMainWindowClass, wm::UndoLastKill));
    ASSERT_TRUE(waitUntil(
        [&] {
            const ProgramState now = read();
            const auto* o = now.open("Quiet");
            // Restored (marked so, never killed again) at the address it was killed with.
            return o && o->Age < 0 && o->URL == url("/page?title=Quiet&kill=yes");
        },
        40000))
        << dump();

    std::string owners;
    for (Hwnd w : ws->topLevelWindows())
        if (ws->windowText(w) == std::string("Quiet") + GetParam().Suffix)
            owners += std::to_string(ws->processOf(w)) + " ";
    EXPECT_EQ(owners, Env(GetParam().PidVariable) + " ");
}

TEST_P(RealBrowsersSmart, SmartEngineScoresThePopUpsReadOnlyAddressField) {
    openWithPopup("Smart opener", "/page?title=WINNER%20of%20the%20day");
    // Chromium may show the pop-up before its page (about:blank, "Untitled"): killed then, it
    // is the same pop-up.
    const auto isPopUp = [](const pw::test::TrashLine& t) {
        return t.Engine == "Smart" && (t.Caption == "WINNER of the day" || t.URL == "about:blank");
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            const ProgramState now = read();
            return std::any_of(now.Trash.begin(), now.Trash.end(), isPopUp);
        },
        20000))
        << dump();
    ASSERT_TRUE(ticks(2));
    const ProgramState s = read();
    // The pop-up alone: the browsers' own windows (the opener, the start pages) stay.
    ASSERT_EQ(s.Trash.size(), 1u) << dump();
    EXPECT_TRUE(isPopUp(s.Trash.front())) << dump();
    EXPECT_NE(s.Trash.front().Detail.find("it has no 'address bar'"), std::string::npos) << s.Trash.front().Detail;
    ASSERT_NE(s.open("Smart opener"), nullptr) << dump();
}

TEST_P(RealBrowsers, FiveWindowsUnderOneTitleEachGetTheirOwnAddress) {
    // One after another, as a user opens them (the browser may put them all in one place: a
    // window is told from the others while it is the only new one).
    for (int i = 0; i < 5; ++i) {
        const std::string page = url("/page?title=Same&n=" + std::to_string(i));
        ASSERT_EQ(RunProgram({Env("PW_BROWSERS"), "open", GetParam().Harness, page}), 0);
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& o : read().Open)
                if (o.URL == page) return true;
            return false;
        }, 20000)) << dump();
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            std::set<std::string> urls;
            for (const auto& o : read().Open)
                if (o.Caption == "Same") urls.insert(o.URL);
            for (int i = 0; i < 5; ++i)
                if (!urls.count(url("/page?title=Same&n=" + std::to_string(i)))) return false;
            return true;
        },
        20000))
        << dump();
    // The other browser's start page is listed with its address too.
    const ProgramState s = read();
    ASSERT_NE(s.open("Start"), nullptr);
    EXPECT_EQ(s.open("Start")->URL, url("/page?title=Start"));
}

// A match in one tab never closes the window with the user's other tabs: a pop-under opened as a
// tab, a target=_blank tab with a blacklisted title, an address the user types without Enter.
TEST_P(RealBrowsers, ASixTabWindowKeepsEveryTabWhateverOneOfThemShows) {
    ASSERT_EQ(harness("open", url("/page?title=Tab%201")), "");
    for (int i = 2; i <= 6; ++i)
        openTab("Tab " + std::to_string(i - 1), "/page?title=Tab%20" + std::to_string(i));
    ASSERT_TRUE(waitUntil([&] { return tabsOf("Tab 6") == 6; }, 30000)) << Output({Env("PW_BROWSERS"), "tabs", GetParam().Harness});
    const int before = allTabs();
    const auto notes = [&] {
        int n = 0;
        for (const auto& t : read().Trash)
            n += t.Detail.find("This window was not closed: ") == 0;
        return n;
    };

    struct Case {
        const char* name;
        const char* into;    // the window, by the title it shows
        std::string tab;     // opened as a tab in it
        const char* caption; // the page that matches
        const char* engine;
        int tabsAfter;
    } cases[] = {
        {"pop-under", "Tab 6", "/tabopener?title=Offers&open=" + Encoded("/page?title=Quiet&kill=yes&n=under"), "Quiet",
         "Blacklist url", 8},
        {"target=_blank", "Quiet", "/blanklink?title=Links&href=" + Encoded("/page?title=You are our lucky visitor"),
         "You are our lucky visitor", "Blacklist caption", 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int noted = notes();
        openTab(c.into, c.tab);
        ASSERT_TRUE(waitUntil([&] { return notes() > noted; }, 20000)) << dump();
        ASSERT_TRUE(ticks(2));
        EXPECT_EQ(tabsOf(c.caption), c.tabsAfter) << Output({Env("PW_BROWSERS"), "tabs", GetParam().Harness});
        const ProgramState s = read();
        bool found = false;
        for (const auto& t : s.Trash)
            found |= t.Caption == c.caption && t.Engine == c.engine &&
                     t.Detail.find("This window was not closed: " + std::to_string(c.tabsAfter - 1) +
                                   " other tabs in this window.") == 0;
        EXPECT_TRUE(found) << dump();
    }
    // Told once a run.
    EXPECT_EQ(logCount("NOTICE|Tab left open|"), 1);

    // The user types a blacklisted address into the address bar and does not press Enter.
    const std::string typed = url("/page?title=Quiet&kill=yes&n=typed");
    ASSERT_TRUE(ticks(2));
    const int noted = notes();
    ASSERT_TRUE(typeInto("You are our lucky visitor", {"key", "--clearmodifiers", "ctrl+l", "type", "--delay", "20", typed}));
    ASSERT_TRUE(ticks(3));
    EXPECT_EQ(notes(), noted) << dump();
    for (const auto& t : read().Trash)
        EXPECT_EQ(t.URL.find("n=typed"), std::string::npos) << dump();
    EXPECT_TRUE(typeInto("You are our lucky visitor", {"key", "Escape", "Escape"}));

    // Every tab is still there: the six, the two openers and the two pages they opened.
    EXPECT_EQ(allTabs(), before + 4) << Output({Env("PW_BROWSERS"), "tabs", GetParam().Harness});
}

// The address is the page's own: a tab switch never pairs one tab's title with another's address.
TEST_P(RealBrowsers, ATabSwitchShowsEachTabWithItsOwnAddress) {
    ASSERT_EQ(harness("open", url("/page?title=Alpha&n=1")), "");
    openTab("Alpha", "/page?title=Beta&n=2");
    openTab("Beta", "/page?title=Gamma&n=3");
    ASSERT_TRUE(waitUntil([&] { return tabsOf("Gamma") == 3; }, 30000))
        << Output({Env("PW_BROWSERS"), "tabs", GetParam().Harness});
    const std::map<std::string, std::string> addresses = {{"Alpha", url("/page?title=Alpha&n=1")},
                                                          {"Beta", url("/page?title=Beta&n=2")},
                                                          {"Gamma", url("/page?title=Gamma&n=3")}};
    std::string shown = "Gamma";
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(typeInto(shown, {"key", "--clearmodifiers", "ctrl+Tab"}));
        shown = shown == "Alpha" ? "Beta" : shown == "Beta" ? "Gamma" : "Alpha";
        // Until the window shows the new tab: never a title with another tab's address.
        ASSERT_TRUE(waitUntil(
            [&] {
                const ProgramState now = read();
                for (const auto& o : now.Open) {
                    auto it = addresses.find(o.Caption);
                    if (it != addresses.end() && o.URL != it->second && o.URL != "(unknown)") {
                        ADD_FAILURE() << o.Caption << " listed with " << o.URL;
                        return true;
                    }
                }
                const auto* o = now.open(shown);
                return o && o->URL == addresses.at(shown);
            },
            15000))
            << dump();
    }
    EXPECT_TRUE(read().Trash.empty()) << dump();
}

// Script pop-ups with window features are judged on their real address, never on the blank
// first document: all ten killed by the URL list, their addresses in the trash, one restored.
TEST_P(RealBrowsers, ScriptPopUpsAreKilledByTheirRealAddressTenOfTen) {
    constexpr int kTrials = 10;
    const auto killed = [&] {
        int n = 0;
        for (const auto& t : read().Trash)
            n += t.Engine == "Blacklist url";
        return n;
    };
    // Trial after trial, as pages open them. (A burst of pop-ups of one title in one place
    // cannot be told apart: those are judged by their caption alone.)
    for (int i = 0; i < kTrials; ++i) {
        openWithPopup("Opener " + std::to_string(i), "/page?title=Quiet&kill=yes&n=" + std::to_string(i));
        ASSERT_TRUE(waitUntil([&] { return killed() > i; }, 20000)) << i << "\n" << dump();
    }
    ASSERT_TRUE(ticks(2));
    const ProgramState s = read();
    std::set<std::string> urls;
    for (const auto& t : s.Trash) {
        EXPECT_EQ(t.Engine, "Blacklist url") << dump();
        EXPECT_EQ(t.Detail.find("This window was not closed"), std::string::npos) << dump();
        urls.insert(t.URL);
    }
    for (int i = 0; i < kTrials; ++i)
        EXPECT_TRUE(urls.count(url("/page?title=Quiet&kill=yes&n=" + std::to_string(i)))) << i << "\n" << dump();
    for (int i = 0; i < kTrials; ++i)
        EXPECT_NE(s.open("Opener " + std::to_string(i)), nullptr) << dump();

    // Restored from the trash at the address it was killed with.
    UnixMessageBus bus;
    ASSERT_TRUE(bus.postMessage(kMainWindowClass, wm::UndoLastKill));
    ASSERT_TRUE(waitUntil(
        [&] {
            const ProgramState now = read();
            const auto* o = now.open("Quiet");
            return o && o->Age < 0 && o->URL.find(url("/page?title=Quiet&kill=yes&n=")) == 0;
        },
        40000))
        << dump();
}

// A sign-in pop-up opened by a click on a page the user trusts (its address on the exclusion
// list, as the pop-up's is) is never put to the user as a pop-up to kill: it is judged on its
// address, not on the blank page it starts with.
TEST_P(RealBrowsersSafeSmart, ASignInPopUpFromAnExcludedPageIsNotOfferedForKilling) {
    ASSERT_EQ(harness("open", url("/checkout/clickopener?title=Checkout&popup=" +
                                  Encoded("/login/page?title=Sign in") + "&width=420&height=320")),
              "");
    ASSERT_TRUE(waitUntil([&] { return windowTitled("Checkout") != 0 && ownWindowListed("Checkout"); }, 20000));
    ASSERT_EQ(RunProgram({"xdotool", "windowactivate", "--sync", std::to_string(windowTitled("Checkout")),
                          "mousemove", "--window", std::to_string(windowTitled("Checkout")), "300", "300", "click",
                          "1"}),
              0);
    ASSERT_TRUE(waitUntil([&] { return ownWindowListed("Sign in"); }, 20000)) << dump();
    ASSERT_TRUE(ticks(3));
    EXPECT_EQ(logCount("SAFESMART|"), 0);
    EXPECT_TRUE(read().Trash.empty()) << dump();
    ASSERT_NE(read().open("Sign in"), nullptr);
    EXPECT_EQ(read().open("Sign in")->URL, url("/login/page?title=Sign%20in"));
}

INSTANTIATE_TEST_SUITE_P(Browsers, RealBrowsers, ::testing::Values(kChromium, kFirefox),
                         [](const auto& info) { return std::string(info.param.Harness); });
INSTANTIATE_TEST_SUITE_P(Browsers, RealBrowsersSmart, ::testing::Values(kChromium, kFirefox),
                         [](const auto& info) { return std::string(info.param.Harness); });
INSTANTIATE_TEST_SUITE_P(Browsers, RealBrowsersSafeSmart, ::testing::Values(kChromium, kFirefox),
                         [](const auto& info) { return std::string(info.param.Harness); });

// An app window (--app) and a new window opened from it with Ctrl+N: each listed with its own
// page, the new one never with the app's address.
class ChromiumApp : public RealBrowsers {};
INSTANTIATE_TEST_SUITE_P(Browsers, ChromiumApp, ::testing::Values(kChromium),
                         [](const auto& info) { return std::string(info.param.Harness); });

TEST_P(ChromiumApp, ANewWindowFromAnAppWindowIsNotGivenTheAppsAddress) {
    ASSERT_EQ(RunProgram({Env("PW_BROWSERS"), "app", url("/page?title=Mail%20app")}), 0);
    Hwnd app = 0;
    ASSERT_TRUE(waitUntil([&] {
        for (Hwnd w : ws->topLevelWindows())
            if (ws->windowText(w).find("Mail app") == 0) app = w;
        return app != 0;
    }, 20000));
    ASSERT_EQ(RunProgram({"xdotool", "windowactivate", "--sync", std::to_string(app), "key", "--clearmodifiers",
                          "ctrl+n"}),
              0);
    ASSERT_TRUE(waitUntil([&] { return ownWindowListed("New Tab"); }, 20000)) << dump();
    ASSERT_TRUE(ticks(3));
    const ProgramState s = read();
    for (const auto& o : s.Open) {
        if (o.Caption == "New Tab") {
            EXPECT_EQ(o.URL.find(Env("PW_HTTP_BASE")), std::string::npos) << dump();
        }
    }
    EXPECT_TRUE(s.Trash.empty()) << dump();
}

// Chromium started before accessibility was switched on (browsers.sh run --no-accessibility):
// its windows are listed without addresses, and the user is told once to restart it.
class ChromiumWithoutAccessibility : public RealBrowsers {};
INSTANTIATE_TEST_SUITE_P(Browsers, ChromiumWithoutAccessibility, ::testing::Values(kChromium),
                         [](const auto& info) { return std::string(info.param.Harness); });

TEST_P(ChromiumWithoutAccessibility, IsListedWithoutAddressAndTheUserIsToldOnce) {
    if (Env("PW_CHROMIUM_PID").empty() || Env("PW_ACCESSIBILITY_WAS_OFF").empty())
        GTEST_SKIP() << "runs inside browsers.sh run --no-accessibility --chromium";
    const std::string notice = "NOTICE|Restart your browser|Chromium was started before Popwarden";
    auto count = [&] {
        std::ifstream in(root / "log", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        int n = 0;
        for (auto at = text.str().find(notice); at != std::string::npos; at = text.str().find(notice, at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(waitUntil([&] { return count() == 1; }, 20000)) << dump();
    ASSERT_TRUE(ticks(3));
    EXPECT_EQ(count(), 1);
    const ProgramState s = read();
    ASSERT_NE(s.open("Start"), nullptr) << dump();
    EXPECT_EQ(s.open("Start")->URL, "(unknown)");
}
