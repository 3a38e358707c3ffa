// The browser bridge's pages over a scripted desktop: a test plays the browser's host on the real
// stream of the bus (a private runtime folder), the window model below is the sim backend.
#include "core/IEList.h"
#include "core/Restore.h"
#include "core/Trash.h"
#include "core/WindowInfo.h"
#include "platform/linux/bridge/BridgeBrowserWindows.h"
#include "platform/linux/bus/UnixMessageBus.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPlatform.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace pw;
using nlohmann::json;
using platform::BridgeBrowserWindows;
using platform::UnixMessageBus;

namespace {

// The process id that the fixture reports for any host that connects; pages carry it, and it is
// what the skipped sets are compared with.
constexpr ProcessId kBrowserPid = 4242;

// The host's end of the stream: frames out, frames in.
class FakeHost {
  public:
    // Owns the descriptor of the connection. A failed connect leaves it negative, which
    // connected() reports and the destructor respects.
    explicit FakeHost(const UnixMessageBus& bus) : fd_(bus.connectStream("PopwardenBridge")) {}
    ~FakeHost() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return fd_ >= 0; }
    // Returns once all bytes are out. send() may take just a part, so the loop goes on from done;
    // when nothing fits, it waits up to 100 ms for room and tries again. MSG_NOSIGNAL keeps a
    // closed peer from ending the test process with SIGPIPE.
    void sendRaw(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                pollfd p{fd_, POLLOUT, 0};
                ::poll(&p, 1, 100);
                continue;
            }
            done += std::size_t(n);
        }
    }
    // Frames a message as four bytes of length in the machine's byte order, then the JSON text.
    // {"type":"synced"} has 17 characters, so the length is 17 and 21 bytes go out.
    void send(const json& m) {
        const std::string text = m.dump();
        const auto length = std::uint32_t(text.size());
        sendRaw(std::string(reinterpret_cast<const char*>(&length), 4) + text);
    }
    // The messages the program has written so far.
    std::vector<json> received() {
        char buffer[65536];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            // 50 ms without new bytes count as the end of the answer, so a call that finds nothing
            // waits that long and then returns an empty list.
            if (::poll(&p, 1, 50) <= 0) break;
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0) break;
            in_.append(buffer, std::size_t(n));
        }
        std::vector<json> out;
        while (in_.size() >= 4) {
            std::uint32_t length = 0;
            std::memcpy(&length, in_.data(), 4);
            // An incomplete frame stays in in_ until a later call has read the rest of it.
            if (in_.size() < 4 + length) break;
            out.push_back(json::parse(in_.substr(4, length)));
            in_.erase(0, 4 + length);
        }
        return out;
    }
    // A browser with windows and tabs, whole.
    void state(const std::vector<json>& windows, const std::vector<json>& tabs) {
        // The order matters: reset starts a new state, windows come before the tabs that name them
        // by windowId, and synced declares the state whole. Until then no pages are shown.
        send({{"type", "hello"}, {"browser", "chromium"}, {"product", "Chromium 156"}});
        send({{"type", "reset"}});
        for (const auto& w : windows)
            send({{"type", "window"}, {"window", w}});
        for (const auto& t : tabs)
            send({{"type", "tab"}, {"tab", t}});
        send({{"type", "synced"}});
    }

  private:
    int fd_;
    std::string in_;
};

// Builds the window record of the protocol. Place and size are left, top, width and height here,
// while the program answers with a rectangle of edges. Window 1 is the focused one.
json Window(std::int64_t id, const char* type, int left, int top, int width = 600, int height = 400,
            const char* state = "normal") {
    return {{"id", id},     {"type", type},     {"left", left},   {"top", top},        {"width", width},
            {"height", height}, {"state", state}, {"incognito", false}, {"focused", id == 1}};
}

// The tab at index 0 is the active one of its window; tabs added at other indexes are in the
// background.
json Tab(std::int64_t id, std::int64_t window, int index, const std::string& title, const std::string& url) {
    return {{"id", id},       {"windowId", window}, {"index", index},     {"title", title},
            {"url", url},     {"active", index == 0}, {"status", "complete"}, {"openedBy", "unknown"}};
}

class Bridge : public ::testing::Test {
  protected:
    Bridge() {
        ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        // Created in the body, after XDG_RUNTIME_DIR points to the temporary folder, so that the
        // bus opens its stream there and not in the user's real runtime folder.
        bus = std::make_unique<UnixMessageBus>();
        BridgeBrowserWindows::Options options;
        options.browserOf = [](int) { return kBrowserPid; };
        // Keeps each set of process ids in the order of the calls, so a test can check the whole
        // history: which browsers were left to the bridge, and when they were given back.
        options.skipProcesses = [this](const std::set<ProcessId>& pids) { skipped.push_back(pids); };
        // The sim's window backend moves into the bridge, so plat->windows is empty from here on.
        // Tests go through windows instead; desk still reaches the simulated desktop beneath.
        windows = std::make_unique<BridgeBrowserWindows>(std::move(plat->windows), bus.get(), std::move(options));
        EXPECT_EQ(windows->problem(), "");
    }

    // Lets the program read what the host sent.
    void settle() {
        // Twenty rounds with 2 ms between them, about 40 ms in all, because the bytes of several
        // messages need not be there at the first look.
        for (int i = 0; i < 20; ++i) {
            windows->takeChanges();
            ::usleep(2000);
        }
    }
    std::vector<Hwnd> pages() {
        std::vector<Hwnd> out;
        for (Hwnd w : windows->topLevelWindows())
            if (BridgeBrowserWindows::isPage(w)) out.push_back(w);
        return out;
    }
    // Gives 0 when no page has that title. The window text carries the browser's name as a suffix,
    // the same one the tests hand to SetBrowserSuffixes().
    Hwnd pageTitled(const std::string& title) {
        for (Hwnd w : pages())
            if (windows->windowText(w) == title + " - Chromium") return w;
        return 0;
    }
    // Reads all waiting messages and drops those of other types. Asking for a second type right
    // afterwards therefore finds nothing from the same batch.
    std::vector<json> commands(FakeHost& host, const std::string& type) {
        std::vector<json> out;
        for (auto& m : host.received())
            if (m.value("type", "") == type) out.push_back(m);
        return out;
    }

    pw::test::TempDir dir;
    std::unique_ptr<platform::Platform> plat = platform::sim::createSimPlatform();
    platform::sim::SimDesktop& desk = platform::sim::desktopOf(*plat);
    std::unique_ptr<UnixMessageBus> bus;
    std::vector<std::set<ProcessId>> skipped;
    // Declared last, so destroyed first: it holds a plain pointer to bus, and its callback writes
    // to skipped.
    std::unique_ptr<BridgeBrowserWindows> windows;
};

} // namespace

TEST_F(Bridge, EveryTabIsAWindowOfItsOwnOnceTheWholeStateIsIn) {
    FakeHost host(*bus);
    ASSERT_TRUE(host.connected());
    host.send({{"type", "hello"}, {"browser", "chromium"}});
    host.send({{"type", "reset"}});
    host.send({{"type", "window"}, {"window", Window(1, "normal", 10, 20)}});
    host.send({{"type", "tab"}, {"tab", Tab(11, 1, 0, "Mail", "https://mail.example/")}});
    settle();
    EXPECT_TRUE(pages().empty()); // half a state: the windows are read from outside meanwhile
    EXPECT_TRUE(skipped.empty());

    host.send({{"type", "tab"}, {"tab", Tab(12, 1, 1, "News", "https://news.example/")}});
    host.send({{"type", "window"}, {"window", Window(2, "popup", 300, 200, 400, 300)}});
    host.send({{"type", "tab"}, {"tab", Tab(21, 2, 0, "You won", "https://ads.example/win")}});
    host.send({{"type", "synced"}});
    settle();
    ASSERT_EQ(pages().size(), 3u);
    // One call, made once the state was whole: from now on the bridge alone answers for this
    // process, and its windows are not read from outside as well.
    EXPECT_EQ(skipped, (std::vector<std::set<ProcessId>>{{kBrowserPid}}));

    TIEList list(*windows, *plat->system);
    list.SetBrowserSuffixes({" - Chromium"});
    list.Refresh();
    struct Expect {
        const char* caption;
        const char* url;
        bool bars;
        // Left, top, right, bottom. The popup at 300, 200 with a size of 400 by 300 ends at 700,
        // 500; both tabs of window 1 share that window's rectangle, 10 + 600 = 610 and 20 + 400 =
        // 420.
        TRect place;
    } expected[] = {
        {"Mail", "https://mail.example/", true, {10, 20, 610, 420}},
        {"News", "https://news.example/", true, {10, 20, 610, 420}},
        {"You won", "https://ads.example/win", false, {300, 200, 700, 500}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.caption);
        const Hwnd w = pageTitled(e.caption);
        ASSERT_NE(w, 0u);
        const TWindowInfo* entry = list.FindByHandle(w);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->DisplayCaption(), e.caption);
        EXPECT_EQ(entry->URL, e.url);
        // Whether a page has browser bars shows in the visibility of element 2 of the chain:
        // visible in a normal window, hidden in a popup.
        EXPECT_EQ(windows->isVisible(AddressBarChain(*windows, w, true)[2]), e.bars);
        EXPECT_EQ(windows->windowRect(w), e.place);
        // Each tab is a window of its own, so even a page that shares its browser window with
        // another counts one page.
        EXPECT_EQ(windows->pageCount(w), 1);
        EXPECT_EQ(windows->processOf(w), kBrowserPid);
        EXPECT_EQ(windows->realBrowserOf(w), "Chromium");
    }

    // A page that goes, a browser that goes.
    host.send({{"type", "tabRemoved"}, {"tabId", 12}});
    settle();
    EXPECT_EQ(pageTitled("News"), 0u);
    EXPECT_EQ(pages().size(), 2u);
}

TEST_F(Bridge, AKillClosesThatTabAloneAndOnce) {
    FakeHost host(*bus);
    host.state({Window(1, "normal", 0, 0)},
               {Tab(11, 1, 0, "Mail", "https://mail/"), Tab(12, 1, 1, "Pop-under", "https://ads/under")});
    settle();
    TIEList list(*windows, *plat->system);
    list.SetBrowserSuffixes({" - Chromium"});
    list.Refresh();
    TWindowInfo* under = list.FindByHandle(pageTitled("Pop-under"));
    ASSERT_NE(under, nullptr);
    // Two kills and two posted messages follow for one tab. The browser has not confirmed anything
    // in between, so the bridge itself must remember that it has already asked.
    under->Kill("");
    under->Kill("");
    windows->postMessage(under->Handle, msg::WM_CLOSE); // the next tick's kill, before the browser answered
    windows->postMessage(under->Handle, msg::WM_QUIT);
    const auto closes = commands(host, "closeTab");
    // A second closeTab, or one for the tab beside it, would show up in this count.
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].value("tabId", 0), 12);
    EXPECT_TRUE(closes[0].contains("id"));
}

TEST_F(Bridge, HidingAndShowingPagesMinimisesAndRestoresTheirWindowsOnce) {
    FakeHost host(*bus);
    host.state({Window(1, "normal", 0, 0, 600, 400, "maximized"), Window(2, "popup", 50, 50)},
               {Tab(11, 1, 0, "A", "https://a/"), Tab(12, 1, 1, "B", "https://b/"), Tab(21, 2, 0, "C", "https://c/")});
    settle();
    for (Hwnd w : pages())
        windows->showWindow(w, ShowCommand::Hide);
    const auto hidden = commands(host, "minimizeWindow");
    // Three pages are hidden but just two commands go out, since tabs 11 and 12 share window 1 and
    // a browser window can only be minimised as a whole.
    ASSERT_EQ(hidden.size(), 2u);
    for (Hwnd w : pages())
        windows->showWindow(w, ShowCommand::Show);
    std::map<std::int64_t, std::string> states;
    for (const auto& m : commands(host, "restoreWindow"))
        states[m.value("windowId", 0)] = m.value("state", "");
    // Each window returns to the state it had before hiding: window 1 was maximized, window 2
    // normal. The host never reported them as minimised, so these states come from what the bridge
    // kept.
    EXPECT_EQ(states, (std::map<std::int64_t, std::string>{{1, "maximized"}, {2, "normal"}}));

    windows->bringWindowToTop(pageTitled("B"));
    const auto focus = commands(host, "focusWindow");
    ASSERT_EQ(focus.size(), 1u);
    // Tab 12 is not the active tab of window 1, so the command has to name the tab as well as the
    // window.
    EXPECT_EQ(focus[0].value("windowId", 0), 1);
    EXPECT_EQ(focus[0].value("tabId", 0), 12);
}

TEST_F(Bridge, ARestoreReopensThePageInItsWindowOrInOneLikeIt) {
    FakeHost host(*bus);
    host.state({Window(1, "normal", 0, 0), Window(2, "popup", 300, 200, 400, 300)},
               {Tab(11, 1, 0, "Mail", "https://mail/"), Tab(21, 2, 0, "Ad", "https://ads/")});
    settle();
    // The origins are taken while both pages exist. They have to stand on their own, because the
    // popup is gone by the time its origin is used.
    const std::string inNormal = windows->pageOrigin(pageTitled("Mail"));
    const std::string inPopup = windows->pageOrigin(pageTitled("Ad"));
    ASSERT_FALSE(inNormal.empty());
    EXPECT_EQ(windows->pageOrigin(0), "");

    // The pop-up's window went with it; the normal window is still there.
    host.send({{"type", "windowRemoved"}, {"windowId", 2}});
    settle();
    // Empties the stream, so the open commands counted below belong to the cases.
    host.received();
    struct Case {
        const std::string* origin;
        const char* url;
        bool asked;
        // Set when the old window still exists and should take the page; empty when a new window
        // of the same type has to be opened.
        std::optional<std::int64_t> windowId;
        const char* type;
    } cases[] = {
        {&inNormal, "https://mail/again", true, 1, "normal"},
        {&inPopup, "https://ads/", true, std::nullopt, "popup"},
        // Only addresses a page can have; never something the browser would run.
        {&inNormal, "javascript:alert(1)", false, std::nullopt, ""},
        {&inNormal, "chrome://settings", false, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(windows->reopenPage(*c.origin, c.url), c.asked);
        // Read for the refused addresses, too: a return value of false is not enough, nothing may
        // have been sent either.
        const auto opens = commands(host, "open");
        ASSERT_EQ(opens.size(), c.asked ? 1u : 0u);
        if (!c.asked) continue;
        EXPECT_EQ(opens[0].value("url", ""), c.url);
        EXPECT_EQ(opens[0].value("windowType", ""), c.type);
        EXPECT_EQ(opens[0].contains("windowId"), c.windowId.has_value());
        if (c.windowId) {
            EXPECT_EQ(opens[0].value("windowId", 0), *c.windowId);
        }
        if (std::string(c.type) == "popup") {
            // Window 2 no longer exists, so its left edge of 300 and width of 400 can only come
            // from the origin string.
            EXPECT_EQ(opens[0].value("left", 0), 300);
            EXPECT_EQ(opens[0].value("width", 0), 400);
        }
    }
}

TEST_F(Bridge, HeldFirstLoadsGoOnOnceJudgedUnlessClosed) {
    FakeHost host(*bus);
    host.state({Window(1, "normal", 0, 0)}, {Tab(11, 1, 0, "Mail", "https://mail/")});
    settle();
    host.send({{"type", "tab"}, {"tab", Tab(12, 1, 1, "", "https://ads/under")}});
    host.send({{"type", "held"}, {"tabId", 12}, {"url", "https://ads/under"}});
    host.send({{"type", "tab"}, {"tab", Tab(13, 1, 2, "", "https://news/")}});
    host.send({{"type", "held"}, {"tabId", 13}, {"url", "https://news/"}});
    // A held page waits for a verdict, so takeChanges() has to report true and bring the scan on.
    // The loop stops at the first true and gives up after 20 rounds.
    bool woke = false;
    for (int i = 0; i < 20 && !woke; ++i, ::usleep(2000))
        woke = windows->takeChanges();
    EXPECT_TRUE(woke);
    settle();
    // The scan closed one of them and let the other live.
    for (Hwnd w : pages())
        if (windows->windowText(AddressBarChain(*windows, w, true)[4]) == "https://ads/under")
            windows->postMessage(w, msg::WM_CLOSE);
    // Clears out what was sent so far, so that a release found below was caused by pagesJudged().
    host.received();
    windows->pagesJudged();
    const auto released = commands(host, "release");
    // Tab 12 was closed while held and must not be let go as well; tab 13 was left alone, so its
    // load goes on.
    ASSERT_EQ(released.size(), 1u);
    EXPECT_EQ(released[0].value("tabId", 0), 13);
}

TEST_F(Bridge, NonsenseIsAnsweredAndABrokenWireLetsTheHostGo) {
    FakeHost host(*bus);
    host.state({Window(1, "normal", 0, 0)}, {Tab(11, 1, 0, "Mail", "https://mail/")});
    settle();
    ASSERT_EQ(pages().size(), 1u);
    host.received();
    // Puts a correct length before any text, so the stream stays readable and just the content is
    // wrong.
    const auto frame = [](const std::string& text) {
        const auto n = std::uint32_t(text.size());
        return std::string(reinterpret_cast<const char*>(&n), 4) + text;
    };
    // Messages that make no sense are answered and dropped; the pages stay.
    for (const std::string& text : {std::string("hello"), std::string("{}"), std::string("{\"type\":\"tab\"}"),
                                    std::string("{\"type\":\"tab\",\"tab\":") + std::string(64, '[') +
                                        std::string(64, ']') + "}",
                                    std::string("[1,2,3]")}) {
        SCOPED_TRACE(text.substr(0, 30));
        host.sendRaw(frame(text));
        settle();
        // Exactly one error for each bad message, and the page reported earlier survives it.
        EXPECT_EQ(commands(host, "error").size(), 1u);
        EXPECT_EQ(pages().size(), 1u);
    }
    // Still a single entry: none of the bad messages made the bridge give the browser back.
    EXPECT_EQ(skipped, (std::vector<std::set<ProcessId>>{{kBrowserPid}}));
    // A length no message may have: the wire cannot be followed any more. The host is let go
    // and the browser's windows are read from outside again.
    host.sendRaw(std::string("\x01\x00\x20\x00", 4));
    // Read as a little-endian number, the four bytes are 0x00200001, or 2,097,153, one more than 2
    // MiB.
    settle();
    EXPECT_TRUE(pages().empty());
    // The empty set takes the browser's process off the skip list again.
    EXPECT_EQ(skipped, (std::vector<std::set<ProcessId>>{{kBrowserPid}, {}}));
}

TEST_F(Bridge, AFloodOfMessagesIsTakenInPartsAndNothingIsLost) {
    FakeHost host(*bus);
    host.state({Window(1, "normal", 0, 0)}, {});
    // With over 2000 characters in each title, this makes more than 6 million bytes.
    constexpr int kTabs = 3000;
    // Writes from a thread of its own: sendRaw() waits while the stream is full, and the reading
    // happens on the test's thread.
    std::thread writer([&] {
        for (int i = 0; i < kTabs; ++i)
            host.send({{"type", "tab"},
                       {"tab", Tab(100 + i, 1, i, "Tab " + std::to_string(i) + std::string(2000, 'x'),
                                   "https://flood/" + std::to_string(i))}});
    });
    // Each pump takes a bounded part; the scan gets its turn in between.
    for (int i = 0; i < 2000 && pages().size() < kTabs; ++i)
        ::usleep(1000);
    writer.join();
    settle();
    // Tab ids run from 100 to 3099 without repeats, so a lost message would leave fewer pages than
    // 3000.
    EXPECT_EQ(pages().size(), std::size_t(kTabs));
}

TEST_F(Bridge, AClickWithCtrlProtectsThePageItOpensAndCtrlAltKillsIt) {
    FakeHost host(*bus);
    host.state({Window(1, "normal", 0, 0)}, {Tab(11, 1, 0, "Mail", "https://mail/")});
    settle();
    TIEList list(*windows, *plat->system);
    list.SetBrowserSuffixes({" - Chromium"});
    list.Refresh();
    struct Case {
        const char* title;
        std::optional<std::pair<bool, bool>> gesture; // ctrl, alt at the click; none: not told
        bool ctrlNow;                                 // the keyboard at the refresh
        std::int32_t age;
    } cases[] = {
        {"Protected", std::pair{true, false}, false, age_mark::NoCheck},
        {"Killed at once", std::pair{true, true}, false, age_mark::AutoKill},
        // What the click says wins over the keyboard now, either way.
        {"Plain click", std::pair{false, false}, true, 0},
        {"Not told", std::nullopt, true, age_mark::NoCheck},
    };
    std::int64_t id = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // A new id for each case, 21 to 24, so each tab is a new page to the list and not a change
        // to the one before.
        json tab = Tab(++id, 1, 1, c.title, "https://page/");
        if (c.gesture) tab["gesture"] = {{"ctrl", c.gesture->first}, {"alt", c.gesture->second}};
        host.send({{"type", "tab"}, {"tab", tab}});
        settle();
        // Set before Refresh(), because that is when the list first meets the page and decides its
        // age.
        desk.setKeyDown(vk::Control, c.ctrlNow);
        list.Refresh();
        const TWindowInfo* e = list.FindByHandle(pageTitled(c.title));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Age(), c.age);
        desk.setKeyDown(vk::Control, false);
    }
}

TEST(BridgedBrowser, ATabReportedActiveDeselectsTheOtherTabsOfItsWindow) {
    using platform::bridge::TBridgedBrowser;
    using platform::bridge::TBridgeEvent;
    // The events go straight to the model here, with no stream, host or desktop involved.
    const auto event = [](TBridgeEvent::Kind kind) {
        TBridgeEvent e;
        e.What = kind;
        return e;
    };
    const auto tab = [&](std::int64_t id, std::int64_t window, bool active) {
        TBridgeEvent e = event(TBridgeEvent::Kind::Tab);
        e.Tab.Id = id;
        e.Tab.WindowId = window;
        e.Tab.Active = active;
        return e;
    };
    TBridgedBrowser browser;
    browser.Apply(event(TBridgeEvent::Kind::Reset));
    for (std::int64_t w : {1, 2}) {
        TBridgeEvent e = event(TBridgeEvent::Kind::Window);
        e.Window.Id = w;
        browser.Apply(e);
    }
    browser.Apply(tab(11, 1, true));
    browser.Apply(tab(12, 1, false));
    browser.Apply(tab(21, 2, true));
    // At this point tab 11 is selected in window 1 and tab 21 in window 2; tab 12 is in the
    // background.
    browser.Apply(event(TBridgeEvent::Kind::Synced));

    // The extension reports the tab that changed, not the one it replaced.
    const struct Step {
        const char* what;
        TBridgeEvent report;
        bool changed;
        // The tabs that are active after the step, over both windows.
        std::set<std::int64_t> active;
    } steps[] = {
        {"another tab selected", tab(12, 1, true), true, {12, 21}},
        {"the same again", tab(12, 1, true), false, {12, 21}},
        {"a tab moved in, selected", tab(21, 1, true), true, {21}},
        {"a new tab in the background", tab(13, 1, false), true, {21}},
        {"a new tab in front", tab(14, 1, true), true, {14}},
    };
    // The steps build on each other, so their order counts. Selecting 12 deselects 11 but not 21
    // in the other window; when 21 then moves to window 1 it replaces 12, and window 2 has no tab
    // left.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        // Apply() tells whether the report changed anything. Repeating the selection of tab 12
        // gives false, while a new background tab gives true although the active set stays the
        // same.
        EXPECT_EQ(browser.Apply(s.report), s.changed);
        std::set<std::int64_t> active;
        for (const auto& [id, t] : browser.Tabs())
            if (t.Active) active.insert(id);
        EXPECT_EQ(active, s.active);
    }
}
