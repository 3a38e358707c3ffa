// The accessibility reader against real Chromium and Firefox ESR. Runs under
// tests/support/browsers.sh run --chromium --firefox: each browser is started once and the
// cases open their own windows in it.

#include <gtest/gtest.h>

#include "platform/linux/atspi/AtSpiBrowserReader.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

// Drives the reader against browsers that are already running: their process ids and the page
// server's address come from the environment, and windows are opened by shell commands. Every case
// then goes through AskUntil, which requests, waits on the reader's descriptor, takes the answers
// and tests a condition on the frames. ReaderTest runs once per browser; the later cases stop
// Chromium with a signal, or set it beside a process that is no browser. No case closes its
// windows, so each finds its own by title prefix and copes with older ones in the list.
extern char** environ;

using namespace pw;
using namespace pw::platform;

namespace {

// Unset and empty look the same to callers: empty() catches both, and strtoull turns both into
// process id 0, which the cases reject.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::string PercentEncode(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes must be unsigned: a negative char would be undefined for isalnum and would index
    // before the start of `hex`. '&' is 0x26, so it gives hex[2] and hex[6], "%26".
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.')
            out += char(c);
        else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

struct Browser {
    const char* name; // as browsers.sh calls it
    const char* pidVariable;
};

// The captions X11 shows for a process's managed windows, oldest window first.
std::vector<std::string> XCaptionsOf(ProcessId pid) {
    std::vector<std::string> captions;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return captions;
    const Atom clientList = XInternAtom(dpy, "_NET_CLIENT_LIST", False);
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    const Atom nameAtom = XInternAtom(dpy, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    // Reads up to 65536 32-bit units of a property into `out`. False when the property is missing;
    // a property of another type can still give true with no bytes, so callers check the size
    // before they read an item.
    auto property = [&](Window w, Atom prop, Atom type, std::vector<unsigned char>& out, int& format) {
        Atom actual = None;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, w, prop, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) !=
                Success ||
            !data)
            return false;
        // Xlib hands out format 32 items as longs, whatever their size on the wire: where a long
        // has 8 bytes, three windows take 24 bytes, not 12.
        const std::size_t bytes = format == 32 ? count * sizeof(long) : count * std::size_t(format / 8);
        out.assign(data, data + bytes);
        XFree(data);
        return actual != None;
    };
    std::vector<unsigned char> raw;
    int format = 0;
    std::vector<Window> windows;
    if (property(DefaultRootWindow(dpy), clientList, XA_WINDOW, raw, format) && format == 32)
        for (std::size_t i = 0; i < raw.size() / sizeof(long); ++i)
            windows.push_back(Window(reinterpret_cast<const long*>(raw.data())[i]));
    // Within one client X ids are normally handed out rising, so the lower id is taken for the
    // older window. How ids of different clients compare does not matter, as one process's windows
    // are picked out below.
    std::sort(windows.begin(), windows.end());
    for (Window w : windows) {
        if (!property(w, pidAtom, XA_CARDINAL, raw, format) || format != 32 || raw.size() < sizeof(long) ||
            ProcessId(reinterpret_cast<const unsigned long*>(raw.data())[0]) != pid)
            continue;
        // `raw` held the process id until here and is now reused for the name. A window without a
        // UTF-8 name still takes its place as "", so that the count and order match the frames.
        captions.push_back(property(w, nameAtom, utf8, raw, format) ? std::string(raw.begin(), raw.end()) : "");
    }
    XCloseDisplay(dpy);
    return captions;
}

using Frames = std::vector<TBrowserFrame>;

// Asks again and again (as the scan does, only faster) until `done` holds; the deadline only
// keeps a broken reader from hanging the test. False when it never held.
bool AskUntil(AtSpiBrowserReader& reader, const std::vector<ProcessId>& pids, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        reader.request(pids);
        // Wakes on an answer or after half a second. The result is not needed: answers are taken
        // and `done` is tested either way, and the next round asks again.
        pollfd p{reader.changeDescriptor(), POLLIN, 0};
        ::poll(&p, 1, 500);
        reader.takeAnswers();
        if (done()) return true;
    }
    return false;
}

std::string Describe(const std::optional<Frames>& frames) {
    if (!frames) return "(nothing read)";
    std::string s;
    for (const auto& f : *frames)
        s += "\n  \"" + f.title + "\" " + (f.addressKnown ? "<" + f.address + ">" : "(address unknown)") +
             (f.addressReadOnly ? " read-only" : " editable");
    return s;
}

class ReaderTest : public ::testing::TestWithParam<Browser> {
  protected:
    static void SetUpTestSuite() {
        if (Env("PW_HTTP_BASE").empty()) GTEST_FAIL() << "run under tests/support/browsers.sh run --chromium --firefox";
    }
    void SetUp() override {
        base = Env("PW_HTTP_BASE");
        pid = ProcessId(std::strtoull(Env(GetParam().pidVariable).c_str(), nullptr, 10));
        ASSERT_NE(pid, 0u) << GetParam().pidVariable << " is not set";
    }

    // The single quotes keep the shell from acting on '?' and '&' in the address. A quote inside a
    // title cannot end them, as PercentEncode makes it %27.
    void open(const std::string& url) {
        const std::string cmd = Env("PW_BROWSERS") + " open " + GetParam().name + " '" + url + "'";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    // `more` is appended as it stands, so it brings its own '&' and its values must already be
    // encoded.
    std::string page(const std::string& title, const std::string& more = "") const {
        return base + "/page?title=" + PercentEncode(title) + more;
    }

    // The process's frames once they please.
    Frames waitFor(const std::function<bool(const Frames&)>& ok) {
        // Kept outside the condition so that a timeout can show what was read last. `ok` runs only
        // on a real answer. After a timeout the test is marked failed but goes on, perhaps with an
        // empty list, so callers check before they dereference.
        std::optional<Frames> last;
        if (AskUntil(reader, {pid}, [&] { return (last = reader.frames(pid)) && ok(*last); })) return *last;
        ADD_FAILURE() << "no fitting answer; the last one:" << Describe(last);
        return last.value_or(Frames{});
    }

    // A prefix is enough because browsers add their own name to a window's title. The pointer is
    // to the first match inside `frames` and lives only as long as that vector.
    static const TBrowserFrame* titled(const Frames& frames, const std::string& prefix) {
        for (const auto& f : frames)
            if (f.title.rfind(prefix, 0) == 0) return &f;
        return nullptr;
    }
    // A frame can be listed before its address has been read, so a matching title alone does not
    // end a wait.
    static bool known(const Frames& frames, const std::string& prefix) {
        const auto* f = titled(frames, prefix);
        return f && f->addressKnown && !f->address.empty();
    }
    std::string tag() const { return std::string("-") + GetParam().name; }

    std::string base;
    ProcessId pid = 0;
    AtSpiBrowserReader reader;
};

// Frames pair with the process's X windows by order: same count, same captions.
TEST_P(ReaderTest, FramesComeInCreationOrderWithTheirWindowsCaptions) {
    open(page("First" + tag()));
    // The first window must be listed before the second is opened, or the order checked below
    // would not be settled.
    waitFor([&](const Frames& f) { return known(f, "First" + tag()); });
    open(page("Second" + tag()));
    const auto frames = waitFor([&](const Frames& f) {
        if (!known(f, "Second" + tag())) return false;
        std::vector<std::string> titles;
        for (const auto& x : f)
            titles.push_back(x.title);
        // Compared inside the wait, not after it: frames and captions are read at different
        // moments, and a title that changes in between only costs another round. All the process's
        // windows take part, also those of earlier cases.
        return titles == XCaptionsOf(pid);
    });
    const auto first = std::find_if(frames.begin(), frames.end(),
                                    [&](const auto& f) { return f.title.rfind("First" + tag(), 0) == 0; });
    const auto second = std::find_if(frames.begin(), frames.end(),
                                     [&](const auto& f) { return f.title.rfind("Second" + tag(), 0) == 0; });
    ASSERT_NE(first, frames.end());
    ASSERT_NE(second, frames.end());
    EXPECT_LT(first - frames.begin(), second - frames.begin()) << Describe(frames);
    EXPECT_FALSE(reader.isInaccessible(pid));
}

// A page opens a pop-up while it loads: both addresses are read in full, and only the
// pop-up's field is read-only (it has no address bar to type in).
TEST_P(ReaderTest, NormalWindowAndPopUpAddressesAndTheirFields) {
    // Encoded twice: the title here, then the whole path as the opener's parameter. There
    // "/page?title=" becomes "%2Fpage%3Ftitle%3D", so the pop-up's own separators do not split the
    // opener's query.
    const std::string popup = "/page?title=" + PercentEncode("Popup" + tag());
    const std::string opener = base + "/opener?title=" + PercentEncode("Opener" + tag()) +
                               "&popup=" + PercentEncode(popup) + "&width=420&height=300&left=50&top=60";
    open(opener);
    // Both must be known in one answer; the two pointers then lie in the same vector and can be
    // subtracted to compare their order.
    const auto frames =
        waitFor([&](const Frames& f) { return known(f, "Opener" + tag()) && known(f, "Popup" + tag()); });
    const auto* o = titled(frames, "Opener" + tag());
    const auto* p = titled(frames, "Popup" + tag());
    ASSERT_TRUE(o && p) << Describe(frames);
    EXPECT_EQ(o->address, opener);
    EXPECT_FALSE(o->addressReadOnly);
    EXPECT_EQ(p->address, base + popup);
    EXPECT_TRUE(p->addressReadOnly);
    EXPECT_LT(o - frames.data(), p - frames.data()) << Describe(frames);
}

// Titles alone cannot tell these windows apart; each frame carries its own address, in the
// order the windows were opened.
TEST_P(ReaderTest, FiveWindowsWithOneTitleEachHaveTheirOwnAddress) {
    const std::string title = "Same" + tag();
    std::vector<std::string> urls;
    for (int i = 0; i < 5; ++i) {
        urls.push_back(page(title, "&n=" + std::to_string(i)));
        open(urls.back());
        // Each window must be listed with its own address before the next is opened, so `urls` is
        // in opening order. Exactly one match also rules out an address given to two frames.
        waitFor([&](const Frames& f) {
            return std::count_if(f.begin(), f.end(), [&](const auto& x) {
                       return x.title.rfind(title, 0) == 0 && x.addressKnown && x.address == urls.back();
                   }) == 1;
        });
    }
    const auto frames = waitFor([&](const Frames& f) {
        return std::count_if(f.begin(), f.end(), [&](const auto& x) { return x.title.rfind(title, 0) == 0; }) == 5;
    });
    std::vector<std::string> seen;
    for (const auto& f : frames)
        if (f.title.rfind(title, 0) == 0) seen.push_back(f.address);
    // Compares addresses and order at once: `seen` follows the frames, `urls` runs from n=0 to
    // n=4.
    EXPECT_EQ(seen, urls) << Describe(frames);
}

// A page that rewrites its address in place: the address is the one the browser shows now,
// in full, not the one the page was loaded with.
TEST_P(ReaderTest, AddressFollowsHistoryReplaceState) {
    const std::string replaced = "/page?title=" + PercentEncode("Replaced" + tag()) + "&after=1";
    const std::string loaded = page("Replacing" + tag(), "&replace=" + PercentEncode(replaced));
    open(loaded);
    // The frame is still looked up by the title it was loaded with; only its address is expected
    // to become the replaced one.
    const auto frames = waitFor([&](const Frames& f) {
        const auto* x = titled(f, "Replacing" + tag());
        return x && x->addressKnown && x->address == base + replaced;
    });
    EXPECT_TRUE(titled(frames, "Replacing" + tag())) << Describe(frames);
}

INSTANTIATE_TEST_SUITE_P(RealBrowsers, ReaderTest,
                         ::testing::Values(Browser{"chromium", "PW_CHROMIUM_PID"},
                                           Browser{"firefox", "PW_FIREFOX_PID"}),
                         [](const auto& info) { return std::string(info.param.name); });

class StoppedBrowserTest : public ::testing::Test {
  protected:
    void SetUp() override {
        chromium = ProcessId(std::strtoull(Env("PW_CHROMIUM_PID").c_str(), nullptr, 10));
        firefox = ProcessId(std::strtoull(Env("PW_FIREFOX_PID").c_str(), nullptr, 10));
        ASSERT_TRUE(chromium && firefox) << "run under tests/support/browsers.sh run --chromium --firefox";
    }
    ProcessId chromium = 0, firefox = 0;
};

// A stopped Chromium answers nothing: Firefox's new window still shows up, and the reader
// goes away without waiting for the stopped one.
TEST_F(StoppedBrowserTest, DoesNotHoldUpTheOtherBrowserOrTheDestructor) {
    {
        // Shows that Chromium can be read before it is stopped, so that its missing frames later
        // come from the stop. This reader is gone by then, and the next one starts without its
        // answers.
        AtSpiBrowserReader warm;
        ASSERT_TRUE(AskUntil(warm, {chromium}, [&] { return warm.frames(chromium).has_value(); }))
            << "Chromium's frames were never read";
    }
    ASSERT_EQ(::kill(pid_t(chromium), SIGSTOP), 0);
    // Wakes Chromium also when an ASSERT leaves the test early; otherwise later cases would meet a
    // frozen browser. Being declared outside the reader's block, it runs after the reader's
    // destructor, which therefore meets a browser that is still stopped.
    struct Resume {
        pid_t pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{pid_t(chromium)};

    const std::string title = "WhileStopped-firefox";
    const std::string url = Env("PW_HTTP_BASE") + "/page?title=" + title;
    const std::string cmd = Env("PW_BROWSERS") + " open firefox '" + url + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    {
        AtSpiBrowserReader reader;
        // Both processes are in each request, so Firefox's answer has to arrive while Chromium's
        // is outstanding.
        const bool seen = AskUntil(reader, {chromium, firefox}, [&] {
            const auto f = reader.frames(firefox);
            return f && std::any_of(f->begin(), f->end(),
                                    [&](const auto& x) { return x.title.rfind(title, 0) == 0 && x.address == url; });
        });
        EXPECT_TRUE(seen) << "Firefox's window was not read while Chromium was stopped";
        EXPECT_FALSE(reader.frames(chromium)) << "a stopped browser cannot have answered";
        reader.request({chromium}); // a read in flight as the reader goes
    }
}

// A process with no application on the accessibility bus (a program without accessibility,
// like a Chromium started before it was switched on).
TEST(InaccessibleProcessTest, IsToldApartFromTheBrowsers) {
    const ProcessId chromium = ProcessId(std::strtoull(Env("PW_CHROMIUM_PID").c_str(), nullptr, 10));
    ASSERT_NE(chromium, 0u);
    pid_t child = 0;
    char sleepArg[] = "30";
    char sleepCmd[] = "sleep";
    char* argv[] = {sleepCmd, sleepArg, nullptr};
    ASSERT_EQ(::posix_spawnp(&child, "sleep", nullptr, nullptr, argv, environ), 0);
    // Kills and reaps the child however the test ends, so neither a sleeping process nor a zombie
    // is left.
    struct Reap {
        pid_t pid;
        ~Reap() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reap{child};

    AtSpiBrowserReader reader;
    EXPECT_TRUE(reader.enableAccessibility());
    // Waiting for Chromium's frames as well shows that the bus does answer, so the child's verdict
    // is not just that of a silent bus. The result is dropped because the checks below tell which
    // half failed.
    AskUntil(reader, {ProcessId(child), chromium},
             [&] { return reader.isInaccessible(ProcessId(child)) && reader.frames(chromium); });
    EXPECT_TRUE(reader.isInaccessible(ProcessId(child)));
    EXPECT_FALSE(reader.frames(ProcessId(child)));
    EXPECT_FALSE(reader.isInaccessible(chromium));
    EXPECT_TRUE(reader.frames(chromium));
}

} // namespace
