// popwarden-bridge, the real process: the test is the browser on its standard input and output
// and plays the program on the bus stream "PopwardenBridge" of a private runtime folder.
#include "platform/linux/bridge/BridgeBrowserWindows.h"
#include "platform/linux/bus/UnixMessageBus.h"
#include "platform/sim/SimPlatform.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace pw;
using nlohmann::json;
using platform::UnixMessageBus;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kWaitMs = 5000;

// Builds one message in the browser's wire format: four length bytes in the machine's own order,
// then the text. "hello" becomes the number 5 followed by five characters, nine bytes in all. The
// text itself is not checked, so the tests can also frame what is not JSON.
std::string Frame(const std::string& text) {
    const auto n = std::uint32_t(text.size());
    return std::string(reinterpret_cast<const char*>(&n), 4) + text;
}

// Serves both directions: the program's end is a socket, the host's input is a pipe. send() is
// tried first and fails on a pipe with ENOTSOCK, which leads to write(). An empty string succeeds
// without a call.
bool WriteAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // With MSG_NOSIGNAL a closed peer shows up as an EPIPE error and a false result. The
        // write() branch has no such flag and relies on the fixture ignoring SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += std::size_t(n);
            continue;
        }
        if (n < 0 && errno == ENOTSOCK) {
            const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (w <= 0) return false;
            done += std::size_t(w);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        // Reached when the descriptor has no room or the call was interrupted: wait up to 100 ms
        // for room, then try the remaining bytes again.
        pollfd p{fd, POLLOUT, 0};
        ::poll(&p, 1, 100);
    }
    return true;
}

// Frames from one descriptor, decoded here on their own (not by the code under test).
class FrameIn {
  public:
    // The descriptor is borrowed: Program and Host close theirs themselves.
    explicit FrameIn(int fd) : fd_(fd) {}
    // The next message within the time, nullopt when none came (or the other side closed).
    std::optional<json> next(int ms = kWaitMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            // A frame is taken only once it is whole: for a length of 5 that means nine bytes in
            // the buffer. Whatever follows stays for the next call, since one read can bring
            // several frames or a part of one.
            if (in_.size() >= 4) {
                std::uint32_t length = 0;
                std::memcpy(&length, in_.data(), 4);
                if (in_.size() >= 4 + std::size_t(length)) {
                    // Text that is not JSON throws here and so fails the running test.
                    json m = json::parse(in_.substr(4, length));
                    in_.erase(0, 4 + std::size_t(length));
                    return m;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            // A timeout or an interrupted poll goes round again, and the deadline check above
            // decides whether to stop. The buffer is looked at first, so a frame that is already
            // complete is returned even with no time left.
            if (::poll(&p, 1, int(left)) <= 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            if (n <= 0) return std::nullopt;
            in_.append(buffer, std::size_t(n));
        }
    }
    // The next message that is not a status, or nullopt.
    std::optional<json> nextOtherThanStatus(int ms = kWaitMs) {
        // The time counts anew for each message, so every status skipped here allows another full
        // wait.
        for (auto m = next(ms); m; m = next(ms))
            if (m->value("type", "") != "status") return m;
        return std::nullopt;
    }

  private:
    int fd_;
    // Bytes read but not yet returned, at times with an incomplete frame at the end.
    std::string in_;
};

// The program's end: the stream's listener and the host's connection.
class Program {
  public:
    // Listening begins with construction, so a host started afterwards can connect before accept()
    // is called. Destroying the object ends both the connection and the listener, which is how a
    // test makes the program go away.
    explicit Program(UnixMessageBus& bus) : listener_(bus.listenStream("PopwardenBridge")) {}
    ~Program() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Waits for the host to connect and must succeed before send() or next(): until then there is
    // neither a descriptor nor a reader.
    bool accept(int ms = kWaitMs) {
        pollfd p{listener_->descriptor(), POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        fd_ = listener_->accept();
        in_ = std::make_unique<FrameIn>(fd_);
        return fd_ >= 0;
    }
    void send(const json& m) { ASSERT_TRUE(WriteAll(fd_, Frame(m.dump()))); }
    std::optional<json> next(int ms = kWaitMs) { return in_->next(ms); }

  private:
    std::unique_ptr<UnixMessageBus::StreamListener> listener_;
    int fd_ = -1;
    std::unique_ptr<FrameIn> in_;
};

class Host : public ::testing::Test {
  protected:
    // The variable is set before the bus is created, and start() hands the same environment to the
    // host, so both sides use the test's own runtime folder.
    Host() {
        ::setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        // Writing to a host that has ended then returns an error instead of killing the test
        // process. An ignored signal stays ignored across exec, so the host starts with it ignored
        // too.
        std::signal(SIGPIPE, SIG_IGN);
        bus = std::make_unique<UnixMessageBus>();
    }
    // The check on pid matters: ended() sets it to -1 after reaping, and kill() with -1 would
    // signal every process the user may signal. A host still running is killed and reaped, so none
    // outlives its test.
    ~Host() override {
        if (toHost >= 0) ::close(toHost);
        if (fromHost >= 0) ::close(fromHost);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Starts the host with one pipe as its standard input and another as its output. O_CLOEXEC
    // keeps the original descriptors out of the host, while the copies made by dup2 as 0 and 1
    // stay open. Without it the host would hold the writing end of its own input and never see
    // that input close.
    void start() {
        int in[2], out[2];
        ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // As Chromium starts it: the caller's origin.
        char* argv[] = {const_cast<char*>(PW_BRIDGE_HOST), const_cast<char*>("chrome-extension://test/"), nullptr};
        ASSERT_EQ(::posix_spawn(&pid, PW_BRIDGE_HOST, &actions, nullptr, argv, environ), 0);
        // The host's ends are closed in the test next. As long as the test kept the writing end of
        // the output, reading from a host that has ended would not reach end of file.
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        toHost = in[1];
        fromHost = out[0];
        browser = std::make_unique<FrameIn>(fromHost);
    }
    // The assertion leaves only this helper, not the test that called it; the failure is still
    // recorded.
    void tell(const json& m) { ASSERT_TRUE(WriteAll(toHost, Frame(m.dump()))); }
    void tellRaw(const std::string& bytes) { ASSERT_TRUE(WriteAll(toHost, bytes)); }
    // Messages of other types met on the way are dropped, so this is for moments when only a
    // status matters.
    std::optional<json> status(int ms = kWaitMs) {
        for (auto m = browser->next(ms); m; m = browser->next(ms))
            if (m->value("type", "") == "status") return m;
        return std::nullopt;
    }
    // The exit code once the host ended within the time, else nullopt.
    std::optional<int> ended(int ms = kWaitMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < deadline) {
            int st = 0;
            // With WNOHANG the call returns 0 while the host runs, and the loop asks again every
            // 10 ms. Death by a signal becomes 128 plus its number, 137 for SIGKILL, so it cannot
            // pass for a clean exit with 0.
            if (::waitpid(pid, &st, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            ::usleep(10000);
        }
        return std::nullopt;
    }

    // Declared before the bus, so it is destroyed after it: members go in reverse order.
    test::TempDir dir;
    std::unique_ptr<UnixMessageBus> bus;
    pid_t pid = -1;
    int toHost = -1, fromHost = -1;
    std::unique_ptr<FrameIn> browser;
};

json Hello() {
    return {{"type", "hello"}, {"browser", "chromium"}, {"product", "Chromium 156"}, {"extension", "1.0"}};
}

json TabTitled(const std::string& title) {
    return {{"type", "tab"},
            {"tab", {{"id", 11}, {"windowId", 1}, {"index", 0}, {"url", "https://a/"}, {"title", title}}}};
}

} // namespace

// The host passes messages on unchanged in both directions, with one exception: it adds a "host"
// object with its own process id to the hello. With that member removed, the hello must equal what
// the browser sent.
TEST_F(Host, RelaysBothWaysAndSignsTheHello) {
    Program program(*bus);
    start();
    ASSERT_TRUE(program.accept());
    EXPECT_EQ(status(), (json{{"type", "status"}, {"program", true}}));

    tell(Hello());
    auto hello = program.next();
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["host"], (json{{"pid", pid}}));
    hello->erase("host");
    EXPECT_EQ(*hello, Hello());

    const json tab = TabTitled("Mail");
    tell(tab);
    EXPECT_EQ(program.next(), tab);

    const json close{{"type", "closeTab"}, {"id", 7}, {"tabId", 11}};
    program.send(close);
    EXPECT_EQ(browser->next(), close);
}

// Each bad message is followed by a good one on the same connection. If the host lost its place in
// the byte stream, or closed the connection, the good one would not arrive.
TEST_F(Host, BadInputIsAnsweredOrRepairedAndTheConnectionStays) {
    Program program(*bus);
    start();
    ASSERT_TRUE(program.accept());
    ASSERT_TRUE(status());

    // The outer object counts as the first level, so eight arrays inside it make nine, which is
    // refused. The shallow text below has seven arrays, eight levels in all, and must pass.
    std::string deep = R"({"type":"tab","tab":)";
    for (int i = 0; i < 8; ++i)
        deep += "[";
    deep += std::string(8, ']') + "}";
    std::string shallow = R"({"type":"tab","tab":)";
    for (int i = 0; i < 7; ++i)
        shallow += "[";
    shallow += std::string(7, ']') + "}";
    // The length of the prefix, then that many bytes: one past the limit.
    const std::string oversized = Frame(R"({"type":"tab","tab":{"title":")" + std::string(1u << 20, 'x') + "\"}}");

    // The bytes are complete frames sent as they stand, and the error is compared exactly. The
    // refused integers begin at 9007199254740992, which is 2^53; the value one below it passes in
    // the second table.
    const struct Refused {
        const char* what;
        std::string bytes;
        const char* error;
    } refused[] = {
        {"not JSON", Frame("hello"), "not JSON"},
        {"empty", Frame(""), "not JSON"},
        {"truncated", Frame(R"({"type":"tab")"), "not JSON"},
        {"an array", Frame("[1,2]"), "not a JSON object"},
        {"no type", Frame(R"({"tab":{}})"), "no type"},
        {"type not a string", Frame(R"({"type":5})"), "no type"},
        {"nine deep", Frame(deep), "nested too deep"},
        {"a fraction", Frame(R"({"type":"window","window":{"left":1.5}})"), "number not an integer"},
        {"beyond 2^53", Frame(R"({"type":"tab","tab":{"id":9007199254740992}})"), "number out of range"},
        {"beyond 2^53 as a double", Frame(R"({"type":"tab","tab":{"id":1e16}})"), "number out of range"},
        {"not a number", Frame(R"({"type":"tab","tab":{"id":NaN}})"), "not JSON"},
        {"below -2^53", Frame(R"({"type":"tab","tab":{"id":-9007199254740992}})"), "number out of range"},
        {"too large", oversized, "message too large"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.what);
        tellRaw(r.bytes);
        const auto answer = browser->nextOtherThanStatus();
        // Stops the test if no answer came, since a late one would be taken for the answer to the
        // next case.
        ASSERT_TRUE(answer);
        EXPECT_EQ(*answer, (json{{"type", "error"}, {"error", r.error}}));
        // The next good message goes through: the wire was followed.
        tell(TabTitled("after"));
        const auto passed = program.next();
        ASSERT_TRUE(passed);
        EXPECT_EQ((*passed)["tab"]["title"], "after");
    }

    // A page does not hide by its title: what cannot pass as it is passes repaired.
    const std::string euro = "\xE2\x82\xAC";
    // The bytes 0xFF and 0xC3 each become a replacement character of their own. The title is 65535
    // bytes plus a three-byte euro sign, 65538 in all; the limit of 65536 leaves one byte free, so
    // the whole sign is dropped. The key of 65537 plain letters loses just one.
    const struct Repaired {
        const char* what;
        std::string text; // the message as the browser sends it
        json tab;         // what the program gets of its "tab"
    } repaired[] = {
        {"bad bytes",
         R"({"type":"tab","tab":{"title":"a)"
         "\xFF\xC3"
         R"(b"}})",
         {{"title", "a\uFFFD\uFFFDb"}}},
        {"a lone surrogate", R"({"type":"tab","tab":{"title":"x\ud800y\udc00"}})", {{"title", "x\uFFFDy\uFFFD"}}},
        {"a pair", R"({"type":"tab","tab":{"title":"\ud83d\ude00"}})", {{"title", "\U0001F600"}}},
        // Cut before the character that would not fit whole.
        {"a long title",
         R"({"type":"tab","tab":{"title":")" + std::string(65535, 'x') + euro + R"("}})",
         {{"title", std::string(65535, 'x')}}},
        {"a long key",
         R"({"type":"tab","tab":{")" + std::string(65537, 'k') + R"(":1}})",
         {{std::string(65536, 'k'), 1}}},
        {"seven deep and 2^53-1", shallow.substr(0, shallow.size() - 1) + R"(,"id":9007199254740991})", {}},
        // As a writer that keeps numbers as doubles may write them.
        {"integral doubles",
         R"({"type":"tab","tab":{"id":11.0,"windowId":2e0,"index":-0.0}})",
         {{"id", 11}, {"windowId", 2}, {"index", 0}}},
    };
    for (const auto& r : repaired) {
        SCOPED_TRACE(r.what);
        tellRaw(Frame(r.text));
        const auto passed = program.next();
        ASSERT_TRUE(passed);
        // The row with an empty "tab" holds null here. Its text is the shallow one with the
        // closing brace replaced by an "id" member, so the number stands at the top level and is
        // checked there.
        if (!r.tab.is_null()) {
            EXPECT_EQ((*passed)["tab"], r.tab);
        } else {
            EXPECT_EQ((*passed)["id"], 9007199254740991);
        }
    }
    // None of the repaired messages may also have caused an error answer. The wait is short
    // because nothing is expected.
    EXPECT_FALSE(browser->nextOtherThanStatus(200));
}

// No Program exists at first, so nobody listens on the stream. The host must report that, keep
// running, and connect by itself as soon as a listener appears, also a second time.
TEST_F(Host, SaysWhetherTheProgramIsThereAndFindsItWhenItComes) {
    start();
    EXPECT_EQ(status(), (json{{"type", "status"}, {"program", false}}));
    // Nobody to tell: dropped, not kept for later (the extension sends all again).
    tell(TabTitled("meanwhile"));

    // Tried again every 2 s.
    auto program = std::make_unique<Program>(*bus);
    // The default wait of 5 s leaves room for the host's next attempt.
    ASSERT_TRUE(program->accept());
    EXPECT_EQ(status(), (json{{"type", "status"}, {"program", true}}));
    tell(TabTitled("now"));
    auto first = program->next();
    ASSERT_TRUE(first);
    // Had the earlier message been kept, "meanwhile" would arrive first.
    EXPECT_EQ((*first)["tab"]["title"], "now");

    // The program goes (ends, or restarts), and comes again.
    program.reset();
    // This status is awaited before a new Program is made, so the host is known to have noticed
    // the loss, and the next "true" belongs to the new connection.
    EXPECT_EQ(status(), (json{{"type", "status"}, {"program", false}}));
    program = std::make_unique<Program>(*bus);
    ASSERT_TRUE(program->accept());
    EXPECT_EQ(status(), (json{{"type", "status"}, {"program", true}}));
    tell(Hello());
    auto hello = program->next();
    ASSERT_TRUE(hello);
    EXPECT_EQ(hello->value("type", ""), "hello");
}

// Closing the input must end the host with code 0, whether or not a program is connected, and even
// in the middle of a frame.
TEST_F(Host, EndsWhenTheBrowserClosesItsInput) {
    // The last case gives its length explicitly: four prefix bytes and the seven characters of
    // {"type" make 11.
    const struct Case {
        const char* what;
        bool program;
        std::string lastBytes;
    } cases[] = {
        {"with a program", true, ""},
        {"without one", false, ""},
        // A length of 4 GiB announced, a few bytes of it sent: nothing is set aside for it.
        {"inside a huge frame", true, std::string("\xFF\xFF\xFF\xFF{\"type\"", 11)},
    };
    // One fixture runs three hosts in turn. Each round sets both descriptors back to -1, and
    // ended() does the same for pid, so the next start() begins afresh and the destructor closes
    // nothing twice.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Program> program;
        if (c.program) program = std::make_unique<Program>(*bus);
        start();
        if (program) {
            ASSERT_TRUE(program->accept());
        }
        // A status shows that the host is up and has settled whether a program is there before its
        // input is closed.
        ASSERT_TRUE(status());
        tellRaw(c.lastBytes);
        ::close(toHost);
        toHost = -1;
        EXPECT_EQ(ended(), 0);
        ::close(fromHost);
        fromHost = -1;
    }
}

// The whole way from the extension to the program and back, the program's side the real one.
TEST_F(Host, TheProgramSeesTheExtensionsPagesThroughIt) {
    // BridgeBrowserWindows takes the place of the Program class here: it wraps the simulated
    // windows and is the side the host connects to.
    auto plat = platform::sim::createSimPlatform();
    platform::BridgeBrowserWindows windows(std::move(plat->windows), bus.get(), {});
    ASSERT_EQ(windows.problem(), "");
    start();
    // The program's scan in turns until `done` (asked once a turn) holds, for at most 5 s.
    const auto pump = [&](auto done) {
        // All runs on one thread, so takeChanges() has to be called again and again while the test
        // waits. A blocking wait for the browser's next message would stop it.
        for (int i = 0; i < 500; ++i) {
            windows.takeChanges();
            if (done()) return true;
            ::usleep(10000);
        }
        return false;
    };
    const auto pages = [&] {
        std::vector<Hwnd> out;
        for (Hwnd w : windows.topLevelWindows())
            if (platform::BridgeBrowserWindows::isPage(w)) out.push_back(w);
        return out;
    };
    std::optional<json> said;
    // Each turn waits only 10 ms for a message, so that the pump soon gets back to takeChanges().
    ASSERT_TRUE(pump([&] { return (said = browser->next(10)).has_value(); }));
    EXPECT_EQ(*said, (json{{"type", "status"}, {"program", true}}));

    tell(Hello());
    tell({{"type", "reset"}});
    // The window is told before the tab, whose "windowId" 1 refers to it.
    tell({{"type", "window"},
          {"window", {{"id", 1}, {"type", "normal"}, {"left", 0}, {"top", 0}, {"width", 800}, {"height", 600}}}});
    // Sent as raw text because json's dump() throws on a string that is not valid UTF-8. The stray
    // byte 0xFF has to reach the host, which replaces it, as the window text below shows.
    tellRaw(Frame(R"({"type":"tab","tab":{"id":11,"windowId":1,"index":0,"url":"https://ads.example/","title":"Win)"
                  "\xFF"
                  R"("}})"));
    tell({{"type", "synced"}});
    ASSERT_TRUE(pump([&] { return pages().size() == 1; }));
    const Hwnd page = pages()[0];
    EXPECT_EQ(windows.windowText(page), "Win\uFFFD - Chromium");
    // The browser is the host's parent, as the program learns it from the connection.
    EXPECT_EQ(windows.processOf(page), ProcessId(::getpid()));

    // The close request travels back as a closeTab message carrying 11, the id the tab was
    // announced with, not the window handle used here.
    windows.postMessage(page, msg::WM_CLOSE);
    std::optional<json> close;
    ASSERT_TRUE(pump([&] { return (close = browser->nextOtherThanStatus(10)).has_value(); }));
    EXPECT_EQ(close->value("type", ""), "closeTab");
    EXPECT_EQ(close->value("tabId", 0), 11);
}
