// The X11 window system against the browser stand-in on a real X server (run under
// run-xvfb.sh). The Openbox* cases need a reparenting window manager (--wm openbox).

#include <gtest/gtest.h>

#include "platform/Platform.h"
#include "platform/linux/x11/X11WindowSystem.h"
#include "support/StandInProcess.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <spawn.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace pw;
using namespace pw::platform;
using pw::test::StandInProcess;
using pw::test::waitUntil;

namespace {

class X11Test : public ::testing::Test {
  protected:
    // A failed ASSERT ends the set-up early, but TearDown still runs; that is why it checks `dpy`
    // for null.
    void SetUp() override {
        std::string error;
        ws = X11WindowSystem::create(nullptr, error);
        ASSERT_TRUE(ws) << error;
        dpy = XOpenDisplay(nullptr);
        ASSERT_TRUE(dpy);
        browser = std::make_unique<StandInProcess>();
    }
    void TearDown() override {
        browser.reset();
        if (dpy) XCloseDisplay(dpy);
    }

    // Asks for the list anew at each call, so it can be polled while windows come and go.
    bool listed(Hwnd w) {
        auto all = ws->topLevelWindows();
        return std::find(all.begin(), all.end(), w) != all.end();
    }
    // The address edit control through the browser's part chain; 0 when a part is missing.
    Hwnd addressEdit(Hwnd frame) {
        Hwnd w = frame;
        // Each class is looked up inside the window found before it, from the outermost bar down
        // to the edit control. The order is the nesting and cannot be changed.
        for (const char* cls : {"WorkerW", "ReBarWindow32", "ComboBoxEx32", "ComboBox", "Edit"}) {
            w = ws->findChild(w, cls);
            if (!w) return 0;
        }
        return w;
    }
    // A variable that is set but empty counts as no window manager.
    bool hasWindowManager() const {
        const char* wm = std::getenv("POPWARDEN_TEST_WM");
        return wm && *wm;
    }

    std::unique_ptr<X11WindowSystem> ws;
    Display* dpy = nullptr;
    std::unique_ptr<StandInProcess> browser;
};

TEST_F(X11Test, CreateFailsCleanlyWithoutDisplay) {
    std::string error;
    // A display number on which no server is expected, so connecting must fail and leave a message
    // in `error`.
    EXPECT_EQ(X11WindowSystem::create(":4711", error), nullptr);
    EXPECT_FALSE(error.empty());
}

TEST_F(X11Test, ThePlatformUsesTheDisplay) {
    std::string error;
    auto platform = createPlatform("x11", error);
    ASSERT_TRUE(platform) << error;
    ASSERT_TRUE(platform->windows);
    Hwnd w = browser->open("id=p title=Seen");
    // The platform has a window system object of its own, apart from the fixture's, and must see
    // the same desktop.
    auto all = platform->windows->topLevelWindows();
    EXPECT_NE(std::find(all.begin(), all.end(), w), all.end());
}

TEST_F(X11Test, EnumeratesBrowserWindowsWithTheirParts) {
    Hwnd news = browser->open("id=news title=News url=http://news.example/a x=50 y=60 w=400 h=300");
    // Hidden, without bars and placed above the top edge of the screen: the window must still be
    // listed and its address readable.
    Hwnd ad = browser->open("id=ad title=\"Buy now\" url=http://ads.example/ x=10 y=-50 w=468 h=60 chrome=none show=0");
    Hwnd ns = browser->open("id=ns kind=netscape title=Nets url=http://ns.example/ x=300 y=300 w=300 h=200");
    ASSERT_TRUE(news && ad && ns);

    auto all = ws->topLevelWindows();
    // Gives all.size() for a window that is not in the list, so the ASSERT_LT checks below are
    // what proves that a window is listed.
    auto pos = [&](Hwnd w) { return std::find(all.begin(), all.end(), w) - all.begin(); };
    ASSERT_LT(pos(news), static_cast<long>(all.size()));
    ASSERT_LT(pos(ad), static_cast<long>(all.size())) << "hidden windows are listed too";
    ASSERT_LT(pos(ns), static_cast<long>(all.size()));
    // The Netscape window was opened after the news window and so lies above it; the smaller index
    // is the higher window.
    EXPECT_LT(pos(ns), pos(news)) << "topmost first";

    // `shown` and `chrome` together decide what is expected of the bars: a part counts as visible
    // only when its frame is shown and the frame has its bars.
    struct Case {
        Hwnd frame;
        std::string caption, url;
        bool shown, chrome;
    } cases[] = {
        {news, "News - Microsoft Internet Explorer", "http://news.example/a", true, true},
        {ad, "Buy now - Microsoft Internet Explorer", "http://ads.example/", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(ws->className(c.frame), "IEFrame");
        EXPECT_EQ(ws->windowText(c.frame), c.caption);
        EXPECT_EQ(ws->isVisible(c.frame), c.shown);
        // The hidden window goes through the same chain: its parts must be found and read although
        // none of them can be seen.
        Hwnd edit = addressEdit(c.frame);
        ASSERT_NE(edit, 0u);
        EXPECT_EQ(ws->windowText(edit), c.url);
        EXPECT_EQ(ws->timedWindowText(edit, 5000), c.url);
        EXPECT_EQ(ws->isVisible(edit), c.shown && c.chrome);
        // The class names are in lower case here and in mixed case in addressEdit; both must find
        // the same parts, so the lookup has to ignore case.
        Hwnd rebar = ws->findChild(ws->findChild(c.frame, "workerw"), "rebarwindow32");
        Hwnd tb1 = ws->findChild(rebar, "toolbarwindow32");
        // The third argument is the child after which the search goes on. Passing the last find
        // walks through the equal siblings: three toolbars, then 0 for a fourth.
        Hwnd tb2 = ws->findChild(rebar, "toolbarwindow32", tb1);
        Hwnd tb3 = ws->findChild(rebar, "toolbarwindow32", tb2);
        EXPECT_TRUE(tb1 && tb2 && tb3);
        EXPECT_EQ(ws->findChild(rebar, "toolbarwindow32", tb3), 0u);
        Hwnd status = ws->findChild(c.frame, "msctls_statusbar32");
        ASSERT_NE(status, 0u);
        EXPECT_EQ(ws->isVisible(status), c.shown && c.chrome);
        EXPECT_EQ(ws->processOf(c.frame), static_cast<ProcessId>(browser->pid()));
        // A part must name the same process as its frame, since callers may ask about either.
        EXPECT_EQ(ws->processOf(edit), static_cast<ProcessId>(browser->pid()));
    }
    // TRect holds edges, not sizes: x=50 with w=400 gives the right edge 450, and y=60 with h=300
    // gives the bottom edge 360.
    EXPECT_EQ(ws->windowRect(news), (TRect{50, 60, 450, 360}));
    auto pl = ws->placement(news);
    ASSERT_TRUE(pl);
    EXPECT_EQ(pl->ShowCmd, ShowCommand::ShowNormal);
    EXPECT_EQ(pl->Flags, 0u);

    // Netscape: the second of two equal views holds the address.
    EXPECT_EQ(ws->windowText(ns), "Nets - Netscape");
    // Both inner views have the same class, so the first one is needed only as the starting point
    // for finding the second.
    Hwnd outer = ws->findChild(ns, "afx:400000:808:10011:10:0");
    Hwnd first = ws->findChild(outer, "afx:400000:809:10011:10:0");
    Hwnd second = ws->findChild(outer, "afx:400000:809:10011:10:0", first);
    ASSERT_TRUE(first && second);
    Hwnd w = second;
    for (const char* cls : {"#32770", "combobox", "edit"})
        w = ws->findChild(w, cls);
    ASSERT_NE(w, 0u);
    EXPECT_EQ(ws->timedWindowText(w, 5000), "http://ns.example/");
}

TEST_F(X11Test, HungWindowGivesNoText) {
    Hwnd frame = browser->open("id=p1 title=Slow url=http://slow.example/");
    Hwnd plain = browser->open("id=p2 title=Plain url=http://plain.example/ protocols=delete");
    Hwnd edit = addressEdit(frame), plainEdit = addressEdit(plain);
    ASSERT_TRUE(edit && plainEdit);
    EXPECT_EQ(ws->timedWindowText(edit, 5000), "http://slow.example/");

    browser->send("hang p1");
    browser->send("hang p2");
    // The acknowledgements must be in before the reads below; otherwise a question could still be
    // answered and the text would come back.
    ASSERT_TRUE(browser->waitFor("hung p1") && browser->waitFor("hung p2"));
    EXPECT_EQ(ws->timedWindowText(edit, 300), std::nullopt);
    // The caption of the frame is refused like the text of the edit: what counts is whether the
    // window answers, not which part is read.
    EXPECT_EQ(ws->timedWindowText(frame, 300), std::nullopt);
    // Without the ping protocol there is nobody to ask: the text is read directly.
    EXPECT_EQ(ws->timedWindowText(plainEdit, 300), "http://plain.example/");

    browser->send("unhang p1");
    ASSERT_TRUE(browser->waitFor("unhung p1"));
    // Having been found hung must not stick: once the window answers again, its text is given
    // again.
    EXPECT_EQ(ws->timedWindowText(edit, 5000), "http://slow.example/");
}

// A window that answered lately is answered for until its age is up; then it is asked in the
// background and seen hung once that question stays unanswered. A long age means not asked.
TEST_F(X11Test, RecentAnswersAreAskedAgainOnlyOnceTheirAgeIsUp) {
    Hwnd watched = browser->open("id=r1 title=Watched url=http://watched.example/");
    Hwnd quiet = browser->open("id=r2 title=Quiet url=http://quiet.example/");
    // The edit controls are what is read, while hanging is ordered for the window they belong to.
    const std::vector<Hwnd> edits{addressEdit(watched), addressEdit(quiet)};
    ASSERT_TRUE(edits[0] && edits[1]);
    using Texts = std::vector<std::optional<std::string>>;
    const Texts answered{"http://watched.example/", "http://quiet.example/"};
    constexpr std::uint32_t timeoutMs = 300;
    // One age for each edit, in the same order. An age of 0 is up at the next read, so the first
    // window is asked each time; 3600000 is not reached while the test runs.
    const std::vector<std::uint32_t> ages{0, 3600000};
    // Waits 400 ms, 100 more than the time-out, so that a question sent before is surely overdue
    // at the next read.
    auto waitOut = [] { std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs + 100)); };

    EXPECT_EQ(ws->recentWindowTexts(edits, timeoutMs, ages), answered); // new: waited for
    browser->send("hang r1");
    browser->send("hang r2");
    ASSERT_TRUE(browser->waitFor("hung r1") && browser->waitFor("hung r2"));
    // The question goes out now and nobody waits for it.
    EXPECT_EQ(ws->recentWindowTexts(edits, timeoutMs, ages), answered);
    waitOut();
    // Both windows hang by now, yet only the first one was asked. The second is still answered for
    // with its earlier text, because its age is not up.
    EXPECT_EQ(ws->recentWindowTexts(edits, timeoutMs, ages), (Texts{std::nullopt, "http://quiet.example/"}));

    // Once its age is up the quiet one is asked too.
    EXPECT_EQ(ws->recentWindowTexts(edits, timeoutMs, {0, 0}), (Texts{std::nullopt, "http://quiet.example/"}));
    waitOut();
    // The read before this one used age 0 and so sent the second window a question. Now that it is
    // overdue, even the long age no longer yields the old text.
    EXPECT_EQ(ws->recentWindowTexts(edits, timeoutMs, ages), (Texts{std::nullopt, std::nullopt}));

    // The stand-in drops questions while it hangs, so the one it never answered is asked again.
    browser->send("unhang r2");
    ASSERT_TRUE(browser->waitFor("unhung r2"));
    // Polled with age 0 so that the window keeps being asked; the first answer after the hang
    // brings its text back.
    EXPECT_TRUE(waitUntil([&] { return ws->recentWindowTexts(edits, timeoutMs, {0, 0})[1] == answered[1]; }));
    // The first window was never released, so the recovery of the second must not change its
    // result.
    EXPECT_EQ(ws->recentWindowTexts(edits, timeoutMs, ages)[0], std::nullopt);
}

TEST_F(X11Test, BatchedReadsAskEveryWindowBeforeWaiting) {
    // The windows with i % 10 == 3 hang: 3, 13, 23, 33 and 43.
    constexpr int count = 50, hungEvery = 10; // 5 hung windows
    std::vector<Hwnd> edits;
    for (int i = 0; i < count; ++i) {
        Hwnd f = browser->open("id=b" + std::to_string(i) + " title=B" + std::to_string(i) + " url=http://b" +
                               std::to_string(i) + ".example/ w=200 h=150 x=" + std::to_string(i * 10) +
                               " y=" + std::to_string(i * 10));
        ASSERT_NE(f, 0u);
        edits.push_back(addressEdit(f));
        if (i % hungEvery == 3) {
            browser->send("hang b" + std::to_string(i));
            // waitFor matches prefixes, so "hung b3" would also fit "hung b33". Taking each
            // acknowledgement before the next hang is sent keeps them apart.
            ASSERT_TRUE(browser->waitFor("hung b" + std::to_string(i)));
        }
    }
    constexpr std::uint32_t timeoutMs = 1500;
    auto start = std::chrono::steady_clock::now();
    auto texts = ws->timedWindowTexts(edits, timeoutMs);
    auto elapsed = std::chrono::steady_clock::now() - start;
    // Results come back in the order of `edits`, one for each, so the loop below can compare by
    // index. A mismatch in size must stop the test before that.
    ASSERT_EQ(texts.size(), edits.size());
    for (int i = 0; i < count; ++i) {
        if (i % hungEvery == 3)
            EXPECT_EQ(texts[i], std::nullopt) << i;
        else
            EXPECT_EQ(texts[i], "http://b" + std::to_string(i) + ".example/") << i;
    }
    // Waiting for the hung windows one after the other cannot take less than the sum of
    // their time-outs, however fast the machine; asking them all first takes about one.
    EXPECT_LT(elapsed, std::chrono::milliseconds((count / hungEvery) * timeoutMs));
}

TEST_F(X11Test, ListingFollowsWindowsThatComeAndGo) {
    // The listing is kept between reports; each kind of report must renew it.
    Hwnd a = browser->open("id=a title=A url=http://a.example/");
    EXPECT_TRUE(waitUntil([&] { return listed(a); }));
    Hwnd b = browser->open("id=b title=B url=http://b.example/");
    EXPECT_TRUE(waitUntil([&] { return listed(b); }));
    browser->send("close a");
    ASSERT_TRUE(browser->waitFor("closed a"));
    // Both conditions are checked on the same try: renewing the list after a close must drop one
    // window without losing the other.
    EXPECT_TRUE(waitUntil([&] { return !listed(a) && listed(b); }));

    const Window root = DefaultRootWindow(dpy);
    Window other = XCreateSimpleWindow(dpy, root, 10, 10, 50, 50, 0, 0, 0);
    XMapWindow(dpy, other);
    XSync(dpy, False);
    EXPECT_TRUE(waitUntil([&] { return listed(other); }));
    XUnmapWindow(dpy, other);
    XDestroyWindow(dpy, other);
    // XSync sends the buffered requests and waits until the server has handled them. Without it
    // they could stay in Xlib's buffer while the test polls.
    XSync(dpy, False);
    EXPECT_TRUE(waitUntil([&] { return !listed(other) && listed(b); }));
}

TEST_F(X11Test, VanishedWindowReadsAsGone) {
    Hwnd gone = browser->open("id=g title=Gone url=http://gone.example/");
    Hwnd stays = browser->open("id=s title=Stays url=http://stays.example/");
    // The edits have to be looked up while both windows exist; afterwards there is no chain left
    // to follow.
    Hwnd goneEdit = addressEdit(gone), staysEdit = addressEdit(stays);
    ASSERT_TRUE(goneEdit && staysEdit);
    // Taken before the close on purpose, so that it still names the closed window when it is read
    // at the end.
    auto listing = ws->topLevelWindows();
    browser->send("close g");
    ASSERT_TRUE(browser->waitFor("closed g"));

    // Besides the closed window and its part, two handles that never named a window: 0, and one
    // whose only bit lies above the 32 bits of an X window id. Cut down to 32 bits it would turn
    // into 0.
    for (Hwnd h : {gone, goneEdit, Hwnd(0), Hwnd(1) << 40}) {
        SCOPED_TRACE(h);
        EXPECT_FALSE(ws->isWindow(h));
        EXPECT_EQ(ws->className(h), "");
        EXPECT_EQ(ws->windowText(h), "");
        // No value rather than an empty text: a caller can tell a window that gave no answer from
        // one whose text is empty.
        EXPECT_EQ(ws->timedWindowText(h, 300), std::nullopt);
        EXPECT_TRUE(ws->children(h).empty());
        EXPECT_EQ(ws->findChild(h, "WorkerW"), 0u);
        EXPECT_EQ(ws->processOf(h), 0u);
        EXPECT_FALSE(ws->isVisible(h));
        EXPECT_EQ(ws->windowRect(h), std::nullopt);
        EXPECT_EQ(ws->placement(h), std::nullopt);
        // From here on are the calls that would act on a window; they must report failure by their
        // result and leave the connection usable.
        EXPECT_FALSE(ws->postMessage(h, msg::WM_CLOSE));
        EXPECT_FALSE(ws->showWindow(h, ShowCommand::Show));
        EXPECT_FALSE(ws->setWindowPos(h, 0, 0, 10, 10, 0));
        EXPECT_FALSE(ws->bringWindowToTop(h));
        EXPECT_FALSE(ws->setForegroundWindow(h));
    }
    // The gone windows stand on both sides of the living one: a failed entry must neither shift
    // nor spoil the others.
    auto texts = ws->timedWindowTexts({goneEdit, staysEdit, gone}, 2000);
    EXPECT_EQ(texts, (std::vector<std::optional<std::string>>{std::nullopt, "http://stays.example/", std::nullopt}));
    // The old listing still names the gone window; reading it is harmless.
    for (Hwnd h : listing)
        ws->windowText(h);
    EXPECT_TRUE(ws->isWindow(stays));
}

TEST_F(X11Test, MessagesReachTheBrowser) {
    // The row number is part of the expected event, since the loop names its windows m0, m1 and so
    // on. Moving or inserting a row means renumbering the events.
    struct Case {
        const char* protocols;
        std::uint32_t message;
        const char* event;
    } cases[] = {
        {"all", msg::WM_CLOSE, "closed m0 reason=WM_DELETE_WINDOW"},
        {"all", msg::WM_QUIT, "closed m1 reason=WM_QUIT"},
        {"ping", msg::WM_CLOSE, "closed m2 reason=destroyed"},
        {"all", msg::WM_SIZE, "sized m3"},
        {"all", msg::WM_FONTCHANGE, "message m4 0x1d"},
    };
    int i = 0;
    for (const Case& c : cases) {
        std::string id = "m" + std::to_string(i++);
        SCOPED_TRACE(c.event);
        Hwnd w = browser->open("id=" + id + " title=" + id + " protocols=" + c.protocols);
        ASSERT_NE(w, 0u);
        // SIZE_RESTORED matters for the WM_SIZE row; the other rows pass it along as well, and
        // their expected events do not show it.
        EXPECT_TRUE(ws->postMessage(w, c.message, msg::SIZE_RESTORED, 0));
        // A true result only says that the message was sent; the event line shows that the browser
        // acted on it.
        EXPECT_TRUE(browser->waitFor(c.event));
    }
    // The kill sequence: quit first, then close, to a window that is already going.
    Hwnd k = browser->open("id=k title=k");
    // The results of both posts are left unchecked, because the window may be gone before the
    // second. What counts is the reason in the event: the quit was handled first.
    ws->postMessage(k, msg::WM_QUIT);
    ws->postMessage(k, msg::WM_CLOSE);
    EXPECT_TRUE(browser->waitFor("closed k reason=WM_QUIT"));
    // A hung window handles its close once it answers again.
    Hwnd h = browser->open("id=h title=h");
    browser->send("hang h");
    ASSERT_TRUE(browser->waitFor("hung h"));
    // Posting must succeed without waiting for the window to handle it, so a hung window does not
    // hold up the caller.
    EXPECT_TRUE(ws->postMessage(h, msg::WM_CLOSE));
    // The close was asked for, not forced: the window stays until it handles the request itself.
    EXPECT_TRUE(ws->isWindow(h));
    browser->send("unhang h");
    EXPECT_TRUE(browser->waitFor("closed h reason=WM_DELETE_WINDOW"));
}

TEST_F(X11Test, ShowsHidesAndMovesWindows) {
    Hwnd w = browser->open("id=r title=Restored url=http://r.example/ show=0 x=5 y=5 w=100 h=100");
    Hwnd other = browser->open("id=o title=Other x=400 y=400 w=100 h=100");
    ASSERT_TRUE(w && other);
    EXPECT_FALSE(ws->isVisible(w));

    // What a restore does: place and show the hidden window, then hide its bars.
    EXPECT_TRUE(ws->setWindowPos(w, 30, 40, 300, 200, swp::ShowWindow));
    // Position and size turn into edges: 30 + 300 = 330 and 40 + 200 = 240. Visibility and place
    // are checked on the same try because they may be reported one after the other.
    EXPECT_TRUE(waitUntil([&] { return ws->isVisible(w) && ws->windowRect(w) == TRect{30, 40, 330, 240}; }));
    Hwnd worker = ws->findChild(w, "WorkerW");
    Hwnd edit = addressEdit(w);
    EXPECT_TRUE(ws->isVisible(edit));
    // The zeros are no real place or size; the call is there to hide the bar.
    EXPECT_TRUE(ws->setWindowPos(worker, 0, 0, 0, 0, swp::HideWindow));
    EXPECT_TRUE(ws->postMessage(w, msg::WM_SIZE, msg::SIZE_RESTORED, 0));
    // The event shows that the browser has handled the size message. The checks after it then also
    // prove that this did not bring the bar back.
    EXPECT_TRUE(browser->waitFor("sized r"));
    EXPECT_FALSE(ws->isVisible(worker));
    // The edit was not hidden itself. It counts as invisible because a window above it in the
    // chain is hidden, while the frame stays visible.
    EXPECT_FALSE(ws->isVisible(edit));
    EXPECT_TRUE(ws->isVisible(w));

    EXPECT_TRUE(ws->bringWindowToTop(other));
    EXPECT_TRUE(waitUntil([&] {
        auto all = ws->topLevelWindows();
        auto a = std::find(all.begin(), all.end(), other), b = std::find(all.begin(), all.end(), w);
        // Both windows must be in the list before their order means anything; the earlier one is
        // the upper one.
        return a != all.end() && b != all.end() && a < b;
    }));

    EXPECT_TRUE(ws->showWindow(w, ShowCommand::Hide));
    EXPECT_TRUE(waitUntil([&] { return !ws->isVisible(w); }));
    // Hiding must not drop the window from the list, or it could not be found again to be shown.
    EXPECT_TRUE(listed(w));
    EXPECT_TRUE(ws->showWindow(w, ShowCommand::Show));
    EXPECT_TRUE(waitUntil([&] { return ws->isVisible(w); }));
}

// What is read once is kept until the server reports a change, so changes made by another
// program (here the test's own connection) must show in what is read next.
TEST_F(X11Test, ChangesByOtherProgramsShowInVisibilityAndPlace) {
    Hwnd frame = browser->open("id=c title=Changes url=http://c.example/ x=40 y=50 w=400 h=300");
    ASSERT_NE(frame, 0u);
    const Window worker = ws->findChild(frame, "WorkerW");
    const Window rebar = ws->findChild(worker, "ReBarWindow32");
    const Hwnd edit = addressEdit(frame);
    ASSERT_TRUE(worker && rebar && edit);
    // The server's own answer, asked on the test's connection.
    auto truth = [&](Hwnd w) -> std::optional<TRect> {
        XWindowAttributes a;
        int x = 0, y = 0;
        Window child;
        if (!XGetWindowAttributes(dpy, w, &a) ||
            !XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child))
            return std::nullopt;
        // XTranslateCoordinates gives the corner inside the border, while the rectangle compared
        // here includes it. An inner corner at 10,10 with size 150x20 and border 3 gives left 7,
        // top 7, right 163 and bottom 33.
        const int b = a.border_width;
        return TRect{x - b, y - b, x + a.width + b, y + a.height + b};
    };
    // The rows build on one another: each starts from what the row before it left, so "the parent
    // shown again" needs "a parent hidden" before it.
    struct Case {
        const char* change;
        std::function<void()> apply;
        bool frameShown, editShown;
    } cases[] = {
        {"a parent moved", [&] { XMoveWindow(dpy, worker, 7, 9); }, true, true},
        {"a parent's border widened", [&] { XSetWindowBorderWidth(dpy, rebar, 3); }, true, true},
        {"the window itself moved and resized", [&] { XMoveResizeWindow(dpy, edit, 2, 3, 150, 20); }, true, true},
        {"a parent hidden", [&] { XUnmapWindow(dpy, worker); }, true, false},
        {"the parent shown again", [&] { XMapWindow(dpy, worker); }, true, true},
        {"the top-level moved", [&] { XMoveWindow(dpy, frame, 120, 130); }, true, true},
        {"the top-level hidden", [&] { XUnmapWindow(dpy, frame); }, false, false},
        {"the top-level shown again", [&] { XMapWindow(dpy, frame); }, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.change);
        // Read first, so that the answers come from what was read before the change.
        ws->isVisible(edit);
        // The results are dropped on purpose; reading is what fills the kept values that the
        // change must then make stale.
        ws->windowRect(edit);
        ws->windowRect(frame);
        c.apply();
        XSync(dpy, False);
        // The server has made the change by now, but its report may still be on the way. The
        // places are compared with the server's own answer, so no row needs coordinates written
        // out.
        EXPECT_TRUE(waitUntil([&] {
            return ws->isVisible(frame) == c.frameShown && ws->isVisible(edit) == c.editShown &&
                   ws->windowRect(edit) == truth(edit) && ws->windowRect(frame) == truth(frame);
        })) << "edit shown " << ws->isVisible(edit) << ", frame shown " << ws->isVisible(frame);
    }
}

TEST_F(X11Test, CaptureShowsThePage) {
    Hwnd w = browser->open("id=c title=Colour color=#20c040 x=100 y=120 w=300 h=200 chrome=none");
    ASSERT_NE(w, 0u);
    auto rect = ws->windowRect(w);
    ASSERT_TRUE(rect);
    TImage img;
    EXPECT_TRUE(waitUntil([&] {
        // Captured again on each try, since the window may be open before its page is painted.
        img = ws->captureScreenRect(*rect);
        // The page colour #20c040 with full opacity in the top byte is 0xFF20C040. The pixel is
        // taken 10 in from the lower right corner, at 290,190.
        return !img.empty() && img.pixel(img.Width - 10, img.Height - 10) == 0xFF20C040u;
    }));
    EXPECT_EQ(img.Width, 300);
    EXPECT_EQ(img.Height, 200);

    // Partly off the screen: full size, black where there is no screen.
    TSize s = ws->screenSize();
    // From -20 to 20 is 40 each way. Pixel 5,5 of the image stands for screen position -15,-15,
    // which is off the screen and so must be black.
    TImage edge = ws->captureScreenRect(TRect{-20, -20, 20, 20});
    ASSERT_EQ(edge.Width, 40);
    ASSERT_EQ(edge.Height, 40);
    EXPECT_EQ(edge.pixel(5, 5), 0xFF000000u);
    // Wholly to the right of the screen: the image still has the width asked for.
    TImage beyond = ws->captureScreenRect(TRect{s.Width + 10, 0, s.Width + 20, 10});
    EXPECT_EQ(beyond.Width, 10);
    // No width at all here, and edges in the wrong order in the next line: both must give an empty
    // image, not an error or a negative size.
    EXPECT_TRUE(ws->captureScreenRect(TRect{10, 10, 10, 50}).empty());
    EXPECT_TRUE(ws->captureScreenRect(TRect{50, 50, 10, 10}).empty());
}

TEST_F(X11Test, KeyStateCursorAndScreen) {
    int ev, err, major, minor;
    // The key presses and pointer moves below are made by the XTest extension; without it there is
    // nothing to test.
    ASSERT_TRUE(XTestQueryExtension(dpy, &ev, &err, &major, &minor));
    struct Case {
        KeySym sym;
        int vk;
    } cases[] = {{XK_Control_L, vk::Control}, {XK_Shift_R, vk::Shift}, {XK_Alt_L, vk::Menu}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vk);
        KeyCode code = XKeysymToKeycode(dpy, c.sym);
        ASSERT_NE(code, 0);
        // The key must be up to begin with, or the check after the press would prove nothing.
        EXPECT_FALSE(ws->isKeyDown(c.vk));
        XTestFakeKeyEvent(dpy, code, True, 0);
        XSync(dpy, False);
        EXPECT_TRUE(waitUntil([&] { return ws->isKeyDown(c.vk); }));
        // While this key is held, the other two must read as up; this catches key codes that are
        // mapped to the wrong key.
        for (const Case& o : cases)
            if (o.vk != c.vk) {
                EXPECT_FALSE(ws->isKeyDown(o.vk));
            }
        // The release also clears the way for the next round, which expects its key, and the
        // others, to be up.
        XTestFakeKeyEvent(dpy, code, False, 0);
        XSync(dpy, False);
        EXPECT_TRUE(waitUntil([&] { return !ws->isKeyDown(c.vk); }));
    }

    // The position is asked only after a motion report, and each read asks for the next one:
    // every motion is followed, also two between reads.
    const std::vector<std::vector<TPoint>> moves = {{{123, 234}}, {{5, 6}, {300, 200}}, {{301, 200}}};
    for (const auto& between : moves) {
        for (TPoint p : between) XTestFakeMotionEvent(dpy, -1, p.X, p.Y, 0);
        XSync(dpy, False);
        EXPECT_TRUE(waitUntil([&] { return ws->cursorPos() == between.back(); })) << between.back().X;
        // Read a second time with no motion since: the position must be kept, not lost once it has
        // been given.
        EXPECT_EQ(ws->cursorPos(), between.back());
    }
    EXPECT_EQ(ws->screenSize(), (TSize{DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))}));
}

TEST_F(X11Test, TaskbarIsTheDockWindow) {
    // This case sets no strut and needs its dock exactly where it puts it;
    // Openbox.TaskbarIsWhereTheWorkAreaEnds covers the managed desktop.
    if (hasWindowManager()) GTEST_SKIP() << "a window manager places docks itself";
    // Without a dock there is no taskbar, and that is told apart from an empty rectangle.
    EXPECT_EQ(ws->taskbarRect(), std::nullopt);
    TSize s = ws->screenSize();
    Window dock =
        XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, s.Height - 30, static_cast<unsigned>(s.Width), 30, 0, 0, 0);
    Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    Atom dockType = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", False);
    // For a format of 32 Xlib takes the data as an array of longs, whatever their size in memory.
    // An Atom is an unsigned long, so its address can be passed as it is.
    XChangeProperty(dpy, dock, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dockType), 1);
    XMapWindow(dpy, dock);
    XSync(dpy, False);
    // Polled because the dock was made on another connection; its rectangle is the full width and
    // the lowest 30 rows.
    EXPECT_TRUE(waitUntil([&] { return ws->taskbarRect() == TRect{0, s.Height - 30, s.Width, s.Height}; }));
    XDestroyWindow(dpy, dock);
    XSync(dpy, False);
}

TEST_F(X11Test, ForegroundFollowsActivation) {
    // With a manager running, activation goes through it, which Openbox.ActivatesThroughTheManager
    // tests.
    if (hasWindowManager()) GTEST_SKIP();
    Hwnd a = browser->open("id=a title=A x=10 y=10 w=100 h=100");
    Hwnd b = browser->open("id=b title=B x=200 y=10 w=100 h=100");
    // Going back to `a` at the end shows that a window can be activated again after it has lost
    // the foreground.
    for (Hwnd w : {a, b, a}) {
        EXPECT_TRUE(ws->setForegroundWindow(w));
        EXPECT_TRUE(waitUntil([&] { return ws->foregroundWindow() == w; }));
    }
    // Focus on a part still names the top-level window.
    XSetInputFocus(dpy, static_cast<Window>(addressEdit(b)), RevertToParent, CurrentTime);
    XSync(dpy, False);
    // The focus is on the edit control deep inside `b`, set by another client. The answer must
    // climb from there to the top-level window.
    EXPECT_TRUE(waitUntil([&] { return ws->foregroundWindow() == b; }));
}

TEST_F(X11Test, TextEncodingsOfForeignWindows) {
    // Windows of other programs: no ping protocol, names in the older encodings.
    Window root = DefaultRootWindow(dpy);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom compound = XInternAtom(dpy, "COMPOUND_TEXT", False);

    Window latin1 = XCreateSimpleWindow(dpy, root, 0, 0, 10, 10, 0, 0, 0);
    // The literal is split because a hex escape takes in as many hex digits as follow: written in
    // one piece, the "e" would be read as part of \xdf.
    const unsigned char latin1Name[] = "Gr\xfc\xdf"
                                       "e";
    // The type STRING means Latin-1. The length of 5 leaves out the terminating zero, which does
    // not belong to the property.
    XChangeProperty(dpy, latin1, XA_WM_NAME, XA_STRING, 8, PropModeReplace, latin1Name, 5);

    Window ct = XCreateSimpleWindow(dpy, root, 0, 0, 10, 10, 0, 0, 0);
    // The Greek letter does not exist in Latin-1, so this name needs a wider encoding than the one
    // used for the first window.
    char greek[] = "\xce\xa9mega \xc3\xa9t\xc3\xa9"; // "Ωmega été"
    char* list[] = {greek};
    XTextProperty tp{};
    ASSERT_EQ(Xutf8TextListToTextProperty(dpy, list, 1, XCompoundTextStyle, &tp), Success);
    // Makes sure that the property really is compound text; otherwise the case would pass without
    // testing that encoding.
    ASSERT_EQ(tp.encoding, compound);
    XSetWMName(dpy, ct, &tp);
    XFree(tp.value);

    Window both = XCreateSimpleWindow(dpy, root, 0, 0, 10, 10, 0, 0, 0);
    // Two names that differ: the one in _NET_WM_NAME must win over the older WM_NAME.
    XStoreName(dpy, both, "old name");
    const char modern[] = "new \xe2\x98\x85 name";
    XChangeProperty(dpy, both, netName, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(modern),
                    sizeof modern - 1);

    // Has no name property at all, which must read as an empty text and not as a failure.
    Window nameless = XCreateSimpleWindow(dpy, root, 0, 0, 10, 10, 0, 0, 0);
    XSync(dpy, False);

    struct Case {
        Window w;
        std::string text;
    } cases[] = {{latin1, "Gr\xc3\xbc\xc3\x9f"
                          "e"},
                 {ct, greek},
                 {both, modern},
                 {nameless, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ws->windowText(c.w), c.text);
        // These windows offer no ping, so the timed read must fall back to reading directly
        // instead of running into its time-out.
        EXPECT_EQ(ws->timedWindowText(c.w, 300), c.text);
        // No class was set on these windows, so the class name is empty; the window must be listed
        // nevertheless.
        EXPECT_EQ(ws->className(c.w), "");
        EXPECT_TRUE(listed(c.w));
        XDestroyWindow(dpy, c.w);
    }
    XSync(dpy, False);
}

// How a restore starts the browser: hidden, found by class and caption, then placed and shown.
TEST_F(X11Test, BrowserStartedHiddenWaitsToBeShown) {
    // The command goes to the browser through its environment: "0" must keep the window hidden at
    // the start, "1" must show it.
    struct Case {
        const char* showCommand;
        bool shownAtStart;
    } cases[] = {{"0", false}, {"1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.showCommand);
        std::string url = std::string("http://restore.example/") + c.showCommand;
        std::string showEnv = std::string("POPWARDEN_SHOW_COMMAND=") + c.showCommand;
        // An inherited value is left out before the new one is added, because getenv gives the
        // first match. The 23 is the length of the name with its equals sign.
        std::vector<char*> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "POPWARDEN_SHOW_COMMAND=", 23) != 0) env.push_back(*e);
        env.push_back(showEnv.data());
        env.push_back(nullptr);
        // Started without --control and with an address as its argument, so it runs on its own: no
        // pipes, no event lines, and only its window to go by.
        char* argv[] = {const_cast<char*>(PW_IEXPLORE), url.data(), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(posix_spawn(&pid, PW_IEXPLORE, nullptr, nullptr, argv, env.data()), 0);

        Hwnd found = 0;
        // The process is found by polling the desktop, since it cannot tell its handle. The
        // address in the caption differs between the two cases, so a window of the other case
        // cannot be taken for this one.
        EXPECT_TRUE(waitUntil([&] {
            for (Hwnd w : ws->topLevelWindows())
                if (ws->className(w) == "IEFrame" && ws->windowText(w) == url + " - Microsoft Internet Explorer")
                    found = w;
            return found != 0;
        }));
        // A window that never appeared has already failed the test; skipping the rest still lets
        // the process be reaped below.
        if (found) {
            // Checked before anything is done to the window, so it shows what the start-up alone
            // did.
            EXPECT_EQ(ws->isVisible(found), c.shownAtStart);
            EXPECT_EQ(ws->timedWindowText(addressEdit(found), 5000), url);
            EXPECT_TRUE(ws->setWindowPos(found, 20, 30, 320, 240, swp::ShowWindow));
            EXPECT_TRUE(waitUntil([&] { return ws->isVisible(found); }));
            EXPECT_TRUE(ws->postMessage(found, msg::WM_CLOSE));
        }
        int status = -1;
        // WNOHANG lets the wait have a limit. A browser that does not end in time is killed and
        // reaped, so that it cannot disturb later cases.
        bool ended = waitUntil([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        EXPECT_TRUE(ended) << "closing its last window ends the browser";
        // Ending by the kill above does not count as a normal exit, so this fails as well in that
        // case.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
}

// --- under a reparenting window manager (run-xvfb.sh --wm openbox) ---

class Openbox : public X11Test {
  protected:
    // The base set-up runs first; after a skip its TearDown still closes what was opened.
    void SetUp() override {
        X11Test::SetUp();
        if (!hasWindowManager()) GTEST_SKIP() << "needs a window manager";
    }
    Window parentOf(Window w) {
        Window r, p, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &r, &p, &kids, &n)) return 0;
        // XQueryTree allocates the list of children, which the caller has to free even though only
        // the parent is wanted.
        if (kids) XFree(kids);
        return p;
    }
    // Framed by the manager and marked managed (WM_STATE), which comes a moment after the frame.
    bool managed(Hwnd w) {
        Window x = static_cast<Window>(w);
        // A window whose parent is still the root has no frame yet.
        if (parentOf(x) == DefaultRootWindow(dpy)) return false;
        Atom wmState = XInternAtom(dpy, "WM_STATE", False), type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(dpy, x, wmState, 0, 2, False, wmState, &type, &format, &n, &after, &data);
        if (data) XFree(data);
        // For a property that does not exist Xlib gives the type None, so comparing the type is
        // enough and the value need not be read.
        return type == wmState;
    }
};

TEST_F(Openbox, ListsClientWindowsInsideFrames) {
    Hwnd shown = browser->open("id=s title=Shown url=http://s.example/ x=100 y=100 w=300 h=200");
    // Only the shown window is awaited as managed: a window that was never mapped is not yet
    // framed by the manager, and it must be listed without a frame.
    Hwnd hidden = browser->open("id=h title=Hidden url=http://h.example/ show=0");
    ASSERT_TRUE(waitUntil([&] { return managed(shown); }));
    EXPECT_TRUE(listed(shown));
    EXPECT_TRUE(listed(hidden));
    // The frame is the root's child, but the list must name the client inside it. Listing the
    // frame too would show the same window twice.
    EXPECT_FALSE(listed(parentOf(static_cast<Window>(shown))));
    EXPECT_EQ(ws->className(shown), "IEFrame");
    EXPECT_EQ(ws->timedWindowText(addressEdit(shown), 5000), "http://s.example/");
    EXPECT_EQ(ws->processOf(addressEdit(shown)), static_cast<ProcessId>(browser->pid()));

    browser->send("hang s");
    ASSERT_TRUE(browser->waitFor("hung s"));
    // The ping must work for a window inside a frame just as it does without a manager.
    EXPECT_EQ(ws->timedWindowText(addressEdit(shown), 300), std::nullopt);
    browser->send("unhang s");
    ASSERT_TRUE(browser->waitFor("unhung s"));

    // Placing a window that has a frame puts the window itself where asked.
    EXPECT_TRUE(ws->setWindowPos(shown, 200, 150, 320, 240, swp::NoZOrder));
    // The rectangle is that of the client, without the frame: 200 + 320 = 520 and 150 + 240 = 390.
    EXPECT_TRUE(waitUntil([&] { return ws->windowRect(shown) == TRect{200, 150, 520, 390}; }));

    EXPECT_TRUE(ws->showWindow(shown, ShowCommand::Hide));
    // Hiding makes the manager give the window up, which may move it out of its frame; it must be
    // listed again afterwards, hence both conditions on one try.
    EXPECT_TRUE(waitUntil([&] { return !ws->isVisible(shown) && listed(shown); }));
    EXPECT_TRUE(ws->setWindowPos(hidden, 50, 60, 200, 100, swp::ShowWindow));
    // First shown only now, so the manager frames it late: it must turn from an unframed window
    // into a managed one and stay listed.
    EXPECT_TRUE(waitUntil([&] { return ws->isVisible(hidden) && managed(hidden) && listed(hidden); }));
}

TEST_F(Openbox, ActivatesThroughTheManager) {
    Hwnd a = browser->open("id=a title=A x=10 y=10 w=200 h=150");
    Hwnd b = browser->open("id=b title=B x=300 y=10 w=200 h=150");
    // Activation is a request to the manager, so it must have taken over both windows first.
    ASSERT_TRUE(waitUntil([&] { return managed(a) && managed(b); }));
    for (Hwnd w : {a, b, a}) {
        EXPECT_TRUE(ws->setForegroundWindow(w));
        EXPECT_TRUE(waitUntil([&] { return ws->foregroundWindow() == w; }));
    }
}

TEST_F(Openbox, PlacementFollowsMaximiseAndMinimise) {
    Hwnd w = browser->open("id=m title=M x=50 y=50 w=300 h=200");
    ASSERT_TRUE(waitUntil([&] { return managed(w); }));
    // Compares the command and the flags of a single reading, so a change in between cannot mix
    // two states. A window without a placement matches nothing.
    auto cmdIs = [&](ShowCommand cmd, unsigned flags) {
        auto p = ws->placement(w);
        return p && p->ShowCmd == cmd && p->Flags == flags;
    };
    EXPECT_TRUE(cmdIs(ShowCommand::ShowNormal, 0));
    EXPECT_TRUE(ws->showWindow(w, ShowCommand::ShowMaximized));
    EXPECT_TRUE(waitUntil([&] { return cmdIs(ShowCommand::ShowMaximized, 0); }));
    EXPECT_TRUE(ws->showWindow(w, ShowCommand::Minimize));
    // Minimised out of the maximised state, so the flag must remember that. A plain minimised
    // window is not covered here.
    EXPECT_TRUE(waitUntil([&] { return cmdIs(ShowCommand::ShowMinimized, TWindowPlacement::WPF_RESTORETOMAXIMIZED); }));
    // The manager marks the window minimised and takes its frame off the screen in separate
    // steps; once it is done, the window still counts as shown.
    EXPECT_TRUE(waitUntil([&] { return ws->isVisible(w); })) << "a minimised window still counts as shown";
    EXPECT_TRUE(listed(w));
    // ShowNormal must clear both states: the window may not come back maximised although the flag
    // said so.
    EXPECT_TRUE(ws->showWindow(w, ShowCommand::ShowNormal));
    EXPECT_TRUE(waitUntil([&] { return cmdIs(ShowCommand::ShowNormal, 0); }));
}

TEST_F(Openbox, TaskbarIsWhereTheWorkAreaEnds) {
    TSize s = ws->screenSize();
    Window dock =
        XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, s.Height - 28, static_cast<unsigned>(s.Width), 28, 0, 0, 0);
    Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    Atom dockType = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(dpy, dock, type, XA_ATOM, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&dockType), 1);
    // The strut reserves 28 rows at the bottom and has to match the height of the dock. It is made
    // of longs because that is how Xlib takes 32-bit property data.
    long strut[4] = {0, 0, 0, 28}; // left, right, top, bottom
    XChangeProperty(dpy, dock, XInternAtom(dpy, "_NET_WM_STRUT", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(strut), 4);
    XMapWindow(dpy, dock);
    XSync(dpy, False);
    // The expected strip starts where the work area ends: at the screen height less 28, over the
    // full width.
    EXPECT_TRUE(waitUntil([&] { return ws->taskbarRect() == TRect{0, s.Height - 28, s.Width, s.Height}; }));
    XDestroyWindow(dpy, dock);
    XSync(dpy, False);
    // Once the dock is gone the manager gives its space back, and no taskbar may be reported from
    // the earlier work area.
    EXPECT_TRUE(waitUntil([&] { return ws->taskbarRect() == std::nullopt; }));
}

} // namespace

// A window's content stamp holds while nothing a listing reads of it changes: another program's
// title or a move changes nothing of a browser window; its title, its address or a closed part
// does. The list of top-level windows stays the same through titles and moves.
TEST_F(X11Test, ContentStampsFollowWhatAListingReads) {
    const Hwnd a = browser->open("id=a title=A url=http://a.example/");
    const Hwnd b = browser->open("id=b title=B url=http://b.example/");
    const Window root = DefaultRootWindow(dpy);
    // Stands for a program that is no browser and keeps changing its title; it must not make the
    // browser windows look changed.
    const Window other = XCreateSimpleWindow(dpy, root, 10, 10, 50, 50, 0, 0, 0);
    XStoreName(dpy, other, "make: step 1");
    XMapWindow(dpy, other);
    XSync(dpy, False);
    ASSERT_TRUE(waitUntil([&] { return listed(a) && listed(b) && listed(other); }));
    // What a listing reads: captions and the address chain.
    auto read = [&] {
        for (Hwnd w : {a, b, Hwnd(other)})
            ws->windowText(w);
        // The address chain is walked for both browsers, and the result is false while a part is
        // still missing.
        return addressEdit(a) != 0 && addressEdit(b) != 0;
    };
    ASSERT_TRUE(read());
    // A window manager frames and marks the new windows a moment later: that is a change too.
    auto quiet = [&] {
        const auto list = ws->topLevelWindows();
        // Compares the list and both stamps across 300 ms, with a reading in between. Waiting for
        // this first keeps late changes by the manager from being taken for the change a row
        // makes.
        const std::uint64_t sa = ws->contentStamp(a), sb = ws->contentStamp(b);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        read();
        return ws->topLevelWindows() == list && ws->contentStamp(a) == sa && ws->contentStamp(b) == sb;
    };
    ASSERT_TRUE(waitUntil(quiet));

    // `change` acts and `seen` tells when the window system has noticed it. Without waiting for
    // `seen`, a stamp that stayed the same could simply mean that the report had not come yet. The
    // old place of the moved window is captured while the table is built, before any row has run.
    const struct Case {
        const char* name;
        std::function<void()> change;
        std::function<bool()> seen; // true once the report has been read
        bool aChanges, bChanges;
    } cases[] = {
        {"another program's title",
         [&] { XStoreName(dpy, other, "make: step 2"); },
         [&] { return ws->windowText(other) == "make: step 2"; }, false, false},
        {"another program's window moved",
         [&] { XMoveWindow(dpy, other, 40, 40); },
         // A manager puts it there in its frame, so only the move is awaited.
         [&, was = ws->windowRect(other)] { return ws->windowRect(other) != was; }, false, false},
        {"a browser's address",
         [&] { browser->send("navigate a url=http://a.example/next"); },
         [&] { return ws->timedWindowText(addressEdit(a), 2000) == "http://a.example/next"; }, true, false},
        {"a browser's title",
         [&] { browser->send("navigate b url=http://b.example/ title=B2"); },
         [&] { return ws->windowText(b).starts_with("B2"); }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Hwnd> before = ws->topLevelWindows();
        const std::uint64_t sa = ws->contentStamp(a), sb = ws->contentStamp(b);
        // 0 is kept for a window that is gone, as the end of this test expects, so living windows
        // must have another stamp.
        EXPECT_NE(sa, 0u);
        EXPECT_NE(sb, 0u);
        c.change();
        XSync(dpy, False);
        ASSERT_TRUE(waitUntil(c.seen));
        ws->topLevelWindows();
        // Checked in both directions: a stamp that fails to change hides news, and one that
        // changes without need causes a reading for nothing.
        EXPECT_EQ(ws->contentStamp(a) != sa, c.aChanges);
        EXPECT_EQ(ws->contentStamp(b) != sb, c.bChanges);
        if (!c.aChanges && !c.bChanges) {
            // Compares the order too, so a title or a move in another program must neither add,
            // drop nor reorder windows.
            EXPECT_EQ(ws->topLevelWindows(), before);
        }
        // Reads the changed parts again, so that the next row starts from a state that has been
        // read, like the first one did.
        ASSERT_TRUE(read());
    }

    browser->send("close b");
    ASSERT_TRUE(browser->waitFor("closed b"));
    EXPECT_TRUE(waitUntil([&] { return !listed(b) && ws->contentStamp(b) == 0; }));
    XDestroyWindow(dpy, other);
    XSync(dpy, False);
}
