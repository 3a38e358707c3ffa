/*
 * Exercises UnixMessageBus over real Unix sockets: a window registers a handler under a class
 * name, and other bus objects find it, send to it or post to it. The fixture points
 * XDG_RUNTIME_DIR at a fresh temporary folder, and buses made after that place their sockets
 * beneath it. Handlers run away from the test thread, so they record into a locked Inbox that the
 * test waits on before reading. UiThread stands in for a program's dispatcher where threading
 * matters, while RawFrame, connectRaw and readUntilClosed talk to the socket beneath the bus. In
 * most tests the inbox and UI thread are declared before the bus, and the bus before its
 * registration, so that destruction ends the registration first.
 */
#include "platform/linux/bus/UnixMessageBus.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using pw::platform::MessageBus;
using pw::platform::UnixMessageBus;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kUser = 0x400;
constexpr std::uint32_t kBossQuery = kUser + 4;
constexpr std::uint32_t kPresence = kUser + 5;
constexpr std::uint32_t kClose = kUser + 9;
constexpr std::uint32_t kCleanup = kUser + 17;
constexpr std::uint32_t kEchoL = kUser + 100; // answers lParam
constexpr std::uint32_t kEchoW = kUser + 101; // answers wParam
constexpr std::uint32_t kSlow = kUser + 102;
// Differs from the 0 and 1 that the handlers also answer, so a test that gets it back knows the
// kPresence branch ran.
constexpr std::intptr_t kPresent = 54321;
const std::string kClass = "TfrmPopwardenMain";

struct Delivered {
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    std::thread::id thread;
};

// What a window received, in order.
class Inbox {
  public:
    // Runs on whichever thread delivers the message. The lock is dropped before notifying, so a
    // woken waiter does not block on it at once.
    void add(const Delivered& d) {
        {
            std::lock_guard lock(mutex_);
            items_.push_back(d);
        }
        changed_.notify_all();
    }
    // True once at least `count` messages are in, which may be more, so tests that need an exact
    // number check the size afterwards. False after 20 seconds, so that a lost message fails the
    // test instead of hanging it.
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return items_.size() >= count; });
    }
    // Hands out a copy made under the lock, so the caller can walk it while deliveries go on.
    std::vector<Delivered> items() {
        std::lock_guard lock(mutex_);
        return items_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Delivered> items_;
};

// The program's main window as far as the bus is concerned.
MessageBus::Handler window(Inbox& inbox) {
    return [&inbox](std::uint32_t m, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        // The thread id is kept so that tests can check where the handler ran, not just that it
        // did.
        inbox.add({m, w, l, std::this_thread::get_id()});
        switch (m) {
        case kPresence:
            return kPresent;
        case kBossQuery:
            return 1;
        case kEchoL:
            return l;
        case kEchoW:
            return static_cast<std::intptr_t>(w);
        default:
            return 0;
        }
    };
}

// Plays the UI thread of the program: runs what is dispatched to it one at a time, and runs it
// at once when asked from itself, as the program's dispatcher does.
class UiThread {
  public:
    // Starting the loop here relies on thread_ being the last member: members are initialised in
    // declaration order, so the mutex, condition, queue and quit_ exist before loop() touches
    // them.
    UiThread() : thread_([this] { loop(); }) {}
    // Calls still queued run before the thread ends, because loop() returns only on an empty
    // queue. Whatever those calls refer to must still be alive at this point.
    ~UiThread() {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }

    std::thread::id id() const { return thread_.get_id(); }

    MessageBus::Dispatcher dispatcher() {
        // Holds a plain pointer to this object, so the UiThread must outlive every bus that was
        // given the dispatcher.
        return [this](std::function<void()> fn, bool wait) { dispatch(std::move(fn), wait); };
    }

    // Queues `fn` and, with `wait`, blocks until it has run. An exception from a queued `fn` would
    // leave the thread function and end the process, so calls must not throw.
    void dispatch(std::function<void()> fn, bool wait) {
        // Called from the UI thread itself, `fn` runs at once even when `wait` is false. Queueing
        // and waiting here would deadlock, as the only thread that could run the call would be the
        // one waiting.
        if (std::this_thread::get_id() == id()) return fn();
        // Shared because a caller that does not wait returns before the call runs, and because
        // std::function needs something copyable, which a promise is not.
        auto done = std::make_shared<std::promise<void>>();
        auto finished = done->get_future();
        {
            std::lock_guard lock(mutex_);
            queue_.push_back([fn = std::move(fn), done] {
                fn();
                done->set_value();
            });
        }
        // The loop and waitUntilQueued share this condition, so everyone is woken; notify_one
        // could pick the test's waiter and leave the loop asleep.
        changed_.notify_all();
        if (wait) finished.wait();
    }

    // Runs `f` on the UI thread and returns its result. Capturing the locals by reference works
    // because the dispatch waits. The result type must be default-constructible and assignable, so
    // `f` cannot return void.
    template <typename F> auto run(F f) {
        decltype(f()) result{};
        dispatch([&] { result = f(); }, true);
        return result;
    }

    // Waits until `count` calls wait their turn behind the one running.
    bool waitUntilQueued(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [&] { return queue_.size() >= count; });
    }

  private:
    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return quit_ || !queue_.empty(); });
            // The wait ends on quit_ or on work, so an empty queue here means quit_ is set. With
            // both, the work goes first.
            if (queue_.empty()) return;
            auto fn = std::move(queue_.front());
            queue_.pop_front();
            // Unlocked while the call runs, so that other threads can queue behind it and the call
            // can use this object without locking the mutex twice.
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    bool quit_ = false;
    std::thread thread_;
};

// The frame a sender writes, built by hand to feed the listener what no sender would.
struct RawFrame {
    std::uint32_t magic = 0x424d5750;
    std::uint32_t kind = 1; // 1 send, 2 post
    std::uint32_t message = kPresence;
    std::uint32_t reserved = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;

    std::string bytes() const {
        // Fields are copied to fixed offsets in the machine's own byte order: four of 4 bytes at
        // 0, 4, 8 and 12, then two of 8 bytes at 16 and 24, which makes 32.
        std::string b(32, '\0');
        std::memcpy(&b[0], &magic, 4);
        std::memcpy(&b[4], &kind, 4);
        std::memcpy(&b[8], &message, 4);
        std::memcpy(&b[12], &reserved, 4);
        std::memcpy(&b[16], &wParam, 8);
        std::memcpy(&b[24], &lParam, 8);
        return b;
    }
};

// Returns a connected descriptor that the caller has to close, or -1 with nothing left open.
int connectRaw(const std::string& path) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // strncpy may leave out the terminator; copying one byte less than the zeroed array holds
    // keeps the last byte 0.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (s >= 0) ::close(s);
        return -1;
    }
    return s;
}

// Reads what the listener sends until it closes the connection; nullopt when it keeps it open.
std::optional<std::string> readUntilClosed(int fd) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Polls in slices of 100 ms so that the deadline is looked at again even when nothing
        // arrives.
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[64];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A receive error, such as a reset connection, counts as closed just like an orderly end.
        if (n <= 0) return got;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return std::nullopt;
}

// A socket file left behind by a listener that died without cleaning up.
void leaveStaleSocket(const std::string& path) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(s, 1), 0);
    ::close(s);
}

// Permission bits including setuid, setgid and sticky, or 0 when the path cannot be examined.
// lstat looks at a link itself rather than at its target.
mode_t modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class UnixMessageBusTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A writable array, since mkdtemp puts the chosen name in place of the X characters.
        char tmpl[] = "/tmp/pw-bus-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // The variable belongs to the whole process, so its old value is kept for TearDown. An
        // empty optional records that it was unset, which differs from set but empty.
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
        useRuntimeDir(root_);
    }
    // Runs after the test body's locals are gone, so registrations have already ended when the
    // folder is removed.
    void TearDown() override {
        if (saved_)
            ::setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        // With an error code, remove_all reports failure without throwing, so leftovers do not
        // fail a test.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    // Takes effect for buses made afterwards.
    void useRuntimeDir(const std::string& dir) { ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1); }
    // Where the bus is expected to put its sockets under the runtime folder; spelled out here so
    // that tests can prepare or inspect it on their own.
    std::string folder() const { return root_ + "/popwarden"; }

    std::string root_;
    std::optional<std::string> saved_;
};

TEST_F(UnixMessageBusTest, SendGetsTheAnswerAndPostArrives) {
    struct Case {
        std::uint32_t message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        std::intptr_t answer;
    };
    // The extremes show that the full 64 bits survive in both directions. UINTPTR_MAX comes back
    // as -1, which has to stay an answer and not be taken for a failure. The mixed pattern has
    // different bytes throughout, so a swapped or cut half would show.
    const Case cases[] = {
        {kPresence, 0, 0, kPresent},
        {kBossQuery, 0, 0, 1},
        {kEchoL, 0, INTPTR_MIN, INTPTR_MIN},
        {kEchoL, 0, -2, -2},
        {kEchoW, UINTPTR_MAX, 0, static_cast<std::intptr_t>(UINTPTR_MAX)},
        {kEchoW, 0x0123456789abcdefULL, 0, 0x0123456789abcdefLL},
    };
    Inbox inbox;
    UnixMessageBus owner;
    auto reg = owner.listen(kClass, window(inbox));
    UnixMessageBus other; // another bus object never takes the in-process shortcut

    EXPECT_TRUE(other.findWindow(kClass));
    // Class names are matched without regard to case.
    EXPECT_TRUE(other.findWindow("TFRMPOPWARDENMAIN"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(other.sendMessage(kClass, c.message, c.wParam, c.lParam, 10000), c.answer);
    }
    EXPECT_EQ(other.sendMessage("tfrmpopwardenmain", kPresence, 0, 0, 10000), kPresent);

    EXPECT_TRUE(other.postMessage(kClass, kClose, 7, -8));
    // Six cases, the send under the lower-case name and the post make 8 deliveries.
    const std::size_t total = std::size(cases) + 2;
    // A post does not wait for the handler, so its arrival has to be awaited before the inbox is
    // read.
    ASSERT_TRUE(inbox.waitFor(total));
    const auto got = inbox.items();
    ASSERT_EQ(got.size(), total);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[i].message, cases[i].message);
        EXPECT_EQ(got[i].wParam, cases[i].wParam);
        EXPECT_EQ(got[i].lParam, cases[i].lParam);
    }
    EXPECT_EQ(got.back().message, kClose);
    EXPECT_EQ(got.back().wParam, 7u);
    EXPECT_EQ(got.back().lParam, -8);
    for (const Delivered& d : got)
        EXPECT_NE(d.thread, std::this_thread::get_id());
}

TEST_F(UnixMessageBusTest, NobodyListeningMeansNoWindow) {
    Inbox inbox;
    UnixMessageBus bus;
    // All three calls have to agree: no window, no answer and no accepted post.
    const auto expectNone = [&](const std::string& cls) {
        EXPECT_FALSE(bus.findWindow(cls));
        EXPECT_EQ(bus.sendMessage(cls, kPresence, 0, 0, 10000), std::nullopt);
        EXPECT_FALSE(bus.postMessage(cls, kClose));
    };
    {
        SCOPED_TRACE("no folder yet");
        expectNone(kClass);
    }
    auto reg = bus.listen("SomeOtherWindow", window(inbox));
    {
        SCOPED_TRACE("folder with another class");
        expectNone(kClass);
        // An empty name must not match the folder itself or whatever else is listening in it.
        expectNone("");
    }
    reg.reset();
    {
        SCOPED_TRACE("listener gone");
        expectNone("SomeOtherWindow");
    }
    // The window under the other class must not have received any of the messages meant for the
    // missing one.
    EXPECT_TRUE(inbox.items().empty());
}

TEST_F(UnixMessageBusTest, ClassNamesStayInsideTheFolderAndApart) {
    // Chosen to collide under careless encoding: \"a/b\" with \"a_b\" if the slash became an
    // underscore, and with \"a%2fb\" if slashes were written as %2f without escaping the percent
    // sign. The rest cover folder references, blanks, a control character and bytes outside ASCII.
    const std::string names[] = {"../../escape", "a/b", "a_b", "a%2fb", "a b", ".", "..", "Tab\tEnd", "\xe9t\xe9"};
    UnixMessageBus bus;
    std::vector<std::unique_ptr<MessageBus::Registration>> regs;
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        const std::string path = bus.socketPath(names[i]);
        // rfind with position 0 can match just at the start, so this asks whether the path begins
        // with the folder.
        ASSERT_EQ(path.rfind(folder() + "/", 0), 0u);
        const std::string file = path.substr(folder().size() + 1);
        EXPECT_EQ(file.find('/'), std::string::npos);
        EXPECT_NE(file, ".");
        EXPECT_NE(file, "..");
        for (const auto& other : paths)
            EXPECT_NE(path, other);
        paths.push_back(path);
        // Each handler answers its own index, captured by value, so a message routed to the wrong
        // socket shows up as a wrong number.
        regs.push_back(bus.listen(
            names[i], [i](std::uint32_t, std::uintptr_t, std::intptr_t) { return static_cast<std::intptr_t>(i); }));
    }
    UnixMessageBus other;
    for (std::size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(other.sendMessage(names[i], kPresence, 0, 0, 10000), static_cast<std::intptr_t>(i)) << names[i];
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 1); // only the folder

    Inbox inbox;
    // A Linux socket address holds 108 bytes of path. The test folder and its slash take 34, so
    // 100 more characters make 134 and cannot fit. Both names give an empty path, and listening on
    // them throws.
    const std::string unusable[] = {"", std::string(100, 'x')};
    for (const auto& name : unusable) {
        EXPECT_EQ(bus.socketPath(name), "");
        EXPECT_THROW(bus.listen(name, window(inbox)), std::runtime_error);
    }
}

TEST_F(UnixMessageBusTest, StaleSocketOfACrashedInstanceIsTakenOver) {
    Inbox inbox;
    UnixMessageBus bus;
    // Made by hand because the stale file has to be there before the bus listens for the first
    // time. Mode 0700 matters, as the bus refuses a folder that others can enter.
    ASSERT_EQ(::mkdir(folder().c_str(), 0700), 0);
    const std::string path = bus.socketPath(kClass);
    leaveStaleSocket(path);
    ASSERT_TRUE(fs::exists(path));

    // The file alone does not count as a window; somebody has to answer behind it.
    EXPECT_FALSE(bus.findWindow(kClass));
    EXPECT_EQ(bus.sendMessage(kClass, kPresence, 0, 0, 10000), std::nullopt);
    auto reg = bus.listen(kClass, window(inbox));
    UnixMessageBus other;
    EXPECT_EQ(other.sendMessage(kClass, kPresence, 0, 0, 10000), kPresent);

    // Something in the way that is no socket is not ours to delete.
    const std::string blocked = bus.socketPath("Blocked");
    std::ofstream(blocked) << "keep me";
    EXPECT_THROW(bus.listen("Blocked", window(inbox)), std::runtime_error);
    EXPECT_TRUE(fs::is_regular_file(blocked));
}

TEST_F(UnixMessageBusTest, SecondLiveListenerOfAClassIsRefused) {
    Inbox inbox;
    UnixMessageBus first;
    UnixMessageBus second;
    auto reg = first.listen(kClass, window(inbox));
    const std::string path = first.socketPath(kClass);

    EXPECT_THROW(second.listen(kClass, window(inbox)), std::runtime_error);
    // The other spelling leads to the same socket, so it is refused as well, and so is a second
    // try from the bus that already listens.
    EXPECT_THROW(second.listen("TFRMPOPWARDENMAIN", window(inbox)), std::runtime_error);
    EXPECT_THROW(first.listen(kClass, window(inbox)), std::runtime_error);
    // The refused attempts must leave the first listener in working order.
    EXPECT_EQ(second.sendMessage(kClass, kPresence, 0, 0, 10000), kPresent);

    reg.reset();
    // Ending the registration removes the socket file, which frees the name for another bus
    // object.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(second.findWindow(kClass));
    auto again = second.listen(kClass, window(inbox));
    EXPECT_EQ(first.sendMessage(kClass, kPresence, 0, 0, 10000), kPresent);
}

TEST_F(UnixMessageBusTest, StreamsCarryBytesBothWaysAndAreNamedApartFromClasses) {
    UnixMessageBus program, host;
    EXPECT_EQ(host.connectStream("PopwardenBridge", 200), -1); // nobody listens yet
    auto listener = program.listenStream("PopwardenBridge");
    // A class of the same name is another socket; a second listener of the stream is refused.
    Inbox inbox;
    auto reg = program.listen("PopwardenBridge", window(inbox));

    const int client = host.connectStream("PopwardenBridge");
    ASSERT_GE(client, 0);
    // The listener's descriptor turns readable when a connection waits, so a program can put it in
    // its own poll loop.
    pollfd p{listener->descriptor(), POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    const int server = listener->accept();
    ASSERT_GE(server, 0);
    // With nobody waiting, accept answers -1 at once instead of blocking.
    EXPECT_EQ(listener->accept(), -1); // nobody else waits
    EXPECT_EQ(::write(client, "hello", 5), 5);
    char buf[8] = {};
    pollfd r{server, POLLIN, 0};
    ASSERT_EQ(::poll(&r, 1, 5000), 1);
    EXPECT_EQ(::read(server, buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    EXPECT_EQ(::write(server, "hi", 2), 2);
    pollfd c{client, POLLIN, 0};
    ASSERT_EQ(::poll(&c, 1, 5000), 1);
    EXPECT_EQ(::read(client, buf, sizeof buf), 2);
    ::close(client);
    ::close(server);

    // A second listener is refused; its try leaves a connection that ends at once.
    EXPECT_THROW(host.listenStream("PopwardenBridge"), std::runtime_error);
    // The refused attempt above connected to this listener to see whether it was alive. That
    // connection has to be taken off the queue, and reading 0 bytes from it shows that the other
    // side has closed.
    ASSERT_EQ(::poll(&p, 1, 5000), 1);
    const int probe = listener->accept();
    ASSERT_GE(probe, 0);
    pollfd e{probe, POLLIN, 0};
    ASSERT_EQ(::poll(&e, 1, 5000), 1);
    EXPECT_EQ(::read(probe, buf, sizeof buf), 0);
    ::close(probe);

    // The listener's socket goes with it; the next one takes the name.
    listener.reset();
    EXPECT_EQ(host.connectStream("PopwardenBridge", 200), -1);
    // The returned listener is not kept, so it ends within this statement.
    EXPECT_NO_THROW(host.listenStream("PopwardenBridge"));
}

TEST_F(UnixMessageBusTest, EndingRegistrationLeavesASuccessorsSocketAlone) {
    Inbox firstBox;
    Inbox secondBox;
    UnixMessageBus first;
    UnixMessageBus second;
    auto reg = first.listen(kClass, window(firstBox));
    // The first listener still runs but can no longer be reached by path, which lets a second one
    // claim the name.
    ASSERT_TRUE(fs::remove(first.socketPath(kClass))); // someone cleared the file away
    auto successor = second.listen(kClass, window(secondBox));

    // Ending the first registration must not delete by path alone, since the path now belongs to
    // the second listener's socket.
    reg.reset();
    EXPECT_TRUE(fs::exists(second.socketPath(kClass)));
    // The first bus has no registration left, so its message goes to the successor and lands in
    // the second inbox.
    EXPECT_EQ(first.sendMessage(kClass, kPresence, 0, 0, 10000), kPresent);
    EXPECT_EQ(secondBox.items().size(), 1u);
    EXPECT_TRUE(firstBox.items().empty());
}

TEST_F(UnixMessageBusTest, SlowHandlerTimesOutTheSenderAndTheWindowRecovers) {
    UiThread ui;
    Inbox inbox;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    UnixMessageBus owner;
    owner.setDispatcher(ui.dispatcher());
    auto reg = owner.listen(kClass, [&](std::uint32_t m, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        inbox.add({m, w, l, std::this_thread::get_id()});
        // Holds the UI thread until the test releases it. The 30 second limit lets the thread
        // finish even if the test stops before doing so.
        if (m == kSlow) released.wait_for(30s);
        return m == kPresence ? kPresent : 0;
    });
    UnixMessageBus other;

    // The sender gives up after 200 ms although the handler is still running; the handler itself
    // is not interrupted.
    EXPECT_EQ(other.sendMessage(kClass, kSlow, 0, 0, 200), std::nullopt);
    EXPECT_EQ(other.sendMessage(kClass, kPresence, 0, 0, 200), std::nullopt); // the window is still busy
    release.set_value();
    EXPECT_EQ(other.sendMessage(kClass, kPresence, 0, 0, 10000), kPresent);

    // The send that timed out in the queue may or may not have reached the handler later, so just
    // the first and last deliveries are checked, not the count.
    const auto got = inbox.items();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.front().message, kSlow);
    EXPECT_EQ(got.back().message, kPresence);
    for (const Delivered& d : got)
        EXPECT_EQ(d.thread, ui.id());
}

TEST_F(UnixMessageBusTest, GarbageDoesNotBreakTheListener) {
    struct Case {
        const char* what;
        std::string bytes;
        bool keepOpen; // the listener has to end the connection itself
    };
    RawFrame wrongMagic;
    wrongMagic.magic = 0x12345678;
    RawFrame wrongKind;
    wrongKind.kind = 3;
    RawFrame reservedSet;
    reservedSet.reserved = 1;
    // Covers whole frames with one bad field, 32 bytes of text, and frames cut to 5 and 31 of
    // their 32 bytes. Where the client stays connected, the listener has to hang up by itself.
    const Case cases[] = {
        {"wrong magic", wrongMagic.bytes(), true},
        {"unknown kind", wrongKind.bytes(), true},
        {"reserved field set", reservedSet.bytes(), true},
        {"text", std::string(32, 'A'), true},
        {"a few bytes, then silence", RawFrame().bytes().substr(0, 5), true},
        {"a frame short by one, then gone", RawFrame().bytes().substr(0, 31), false},
        {"nothing at all", "", false},
    };
    UnixMessageBus::Limits limits;
    // Short, so the client that sends 5 bytes and goes silent is dropped well before
    // readUntilClosed gives up after 20 seconds.
    limits.connectionTimeoutMs = 300;
    Inbox inbox;
    UnixMessageBus owner(limits);
    auto reg = owner.listen(kClass, window(inbox));
    const std::string path = owner.socketPath(kClass);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int fd = connectRaw(path);
        ASSERT_GE(fd, 0);
        // The listener may hang up at any time, and MSG_NOSIGNAL turns a write to a closed
        // connection into an error instead of a SIGPIPE that would end the test program.
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(c.bytes.size()));
        if (c.keepOpen) {
            // An empty string rather than nullopt: the connection was closed, and no reply was
            // sent first.
            EXPECT_EQ(readUntilClosed(fd), std::string());
        }
        ::close(fd);
    }
    // The same way of talking, done right, is answered.
    const int fd = connectRaw(path);
    ASSERT_GE(fd, 0);
    const std::string good = RawFrame().bytes();
    ASSERT_EQ(::send(fd, good.data(), good.size(), MSG_NOSIGNAL), 32);
    const auto reply = readUntilClosed(fd);
    ::close(fd);
    ASSERT_TRUE(reply);
    // A reply is 16 bytes long and carries the answer in its last 8, from offset 8 on.
    ASSERT_EQ(reply->size(), 16u);
    std::int64_t answer = 0;
    std::memcpy(&answer, reply->data() + 8, 8);
    EXPECT_EQ(answer, kPresent);

    UnixMessageBus other;
    EXPECT_EQ(other.sendMessage(kClass, kEchoL, 0, 99, 10000), 99);
    const auto got = inbox.items();
    // Just the two well-formed messages reached the handler; none of the bad input did.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].message, kPresence);
    EXPECT_EQ(got[1].message, kEchoL);
}

TEST_F(UnixMessageBusTest, IdleConnectionsAreBoundedAndTimedOut) {
    UnixMessageBus::Limits limits;
    limits.connectionTimeoutMs = 300;
    limits.maxConnections = 2;
    Inbox inbox;
    UnixMessageBus owner(limits);
    auto reg = owner.listen(kClass, window(inbox));

    std::vector<int> idle;
    // Six silent connections against a limit of two, so the real sender comes in behind more idle
    // clients than the listener will hold at once.
    for (int i = 0; i < 6; ++i) {
        idle.push_back(connectRaw(owner.socketPath(kClass)));
        ASSERT_GE(idle.back(), 0);
    }
    UnixMessageBus other;
    // Even if the idle ones expire two at a time, three rounds of 300 ms come to about 900 ms, far
    // inside the 20000 allowed here.
    EXPECT_EQ(other.sendMessage(kClass, kPresence, 0, 0, 20000), kPresent);
    for (const int fd : idle) {
        EXPECT_EQ(readUntilClosed(fd), std::string());
        ::close(fd);
    }
}

TEST_F(UnixMessageBusTest, SocketFolderIsPrivate) {
    {
        SCOPED_TRACE("made by the bus");
        // With an empty umask no permission bits are masked away, so the private modes checked
        // below must come from the bus itself. The umask is process-wide and is put back right
        // after listening.
        const mode_t old = ::umask(0);
        Inbox inbox;
        UnixMessageBus bus;
        auto reg = bus.listen(kClass, window(inbox));
        ::umask(old);
        struct stat st {};
        ASSERT_EQ(::lstat(folder().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(modeOf(bus.socketPath(kClass)) & 077, 0u);

        // Once the folder is opened up, nothing in it is trusted any more.
        UnixMessageBus other;
        // Shows that this bus gets through first, so the failures after the chmod can only come
        // from the folder's mode.
        ASSERT_EQ(other.sendMessage(kClass, kPresence, 0, 0, 10000), kPresent);
        ASSERT_EQ(::chmod(folder().c_str(), 0755), 0);
        EXPECT_FALSE(other.findWindow(kClass));
        EXPECT_EQ(other.sendMessage(kClass, kPresence, 0, 0, 10000), std::nullopt);
        EXPECT_FALSE(other.postMessage(kClass, kClose));
        ::chmod(folder().c_str(), 0700);
    }

    // A folder someone else prepared is refused as it is, not repaired.
    struct Case {
        const char* what;
        mode_t mode; // a folder of this mode; 0 for something else
        bool link;   // a link to a private folder, else a file
    };
    const Case cases[] = {
        {"readable by all", 0755, false},        {"group readable", 0750, false},
        {"others may enter", 0701, false},       {"a file", 0, false},
        {"a link to a private folder", 0, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own runtime folder, so nothing made for one is found by the next.
        const std::string runtime = root_ + "/case" + std::to_string(++n);
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        const std::string dir = runtime + "/popwarden";
        if (c.mode != 0) {
            ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
            ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0); // past the umask
        } else if (c.link) {
            // The target is private in its own right, which leaves the link as the sole reason for
            // refusal.
            ASSERT_EQ(::mkdir((dir + "-real").c_str(), 0700), 0);
            ASSERT_EQ(::symlink((dir + "-real").c_str(), dir.c_str()), 0);
        } else {
            std::ofstream(dir) << "x";
        }
        useRuntimeDir(runtime);
        Inbox inbox;
        UnixMessageBus bus;
        EXPECT_THROW(bus.listen(kClass, window(inbox)), std::runtime_error);
        EXPECT_FALSE(bus.findWindow(kClass));
        EXPECT_EQ(bus.sendMessage(kClass, kPresence, 0, 0, 10000), std::nullopt);
        EXPECT_FALSE(bus.postMessage(kClass, kClose));
        if (c.mode != 0) {
            // The refusal must leave the mode as it was found, without tightening it.
            EXPECT_EQ(modeOf(dir), c.mode);
        }
        // No socket may appear behind the refused path either; for the link, the real folder is
        // searched. The file name is the class name in lower case.
        EXPECT_FALSE(fs::exists((c.link ? dir + "-real" : dir) + "/tfrmpopwardenmain"));
    }
}

TEST_F(UnixMessageBusTest, WithoutUsableRuntimeDirTheFolderIsPerUserInTmp) {
    const std::string expected = "/tmp/popwarden-" + std::to_string(::geteuid());
    // Unset, empty and relative values all lead to the same fallback; for user id 1000 that is
    // /tmp/popwarden-1000.
    const std::optional<std::string> values[] = {std::nullopt, std::string(), std::string("relative/dir")};
    for (const auto& value : values) {
        if (value)
            ::setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        const std::string folder = UnixMessageBus().folder();
        EXPECT_EQ(folder, expected) << value.value_or("(unset)");
    }
    ::unsetenv("XDG_RUNTIME_DIR");
    // This folder lies outside the test's own root and may be in use by other processes of the
    // same user, so the process id keeps the class name apart from theirs.
    const std::string cls = "PwBusTest" + std::to_string(::getpid());
    Inbox inbox;
    UnixMessageBus owner;
    auto reg = owner.listen(cls, window(inbox));
    EXPECT_TRUE(fs::exists(owner.socketPath(cls)));
    EXPECT_EQ(modeOf(expected) & 077, 0u);
    EXPECT_EQ(UnixMessageBus().sendMessage(cls, kPresence, 0, 0, 10000), kPresent);
    reg.reset();
    EXPECT_FALSE(fs::exists(owner.socketPath(cls)));
    // The lock file beside the socket stays after the registration ends, and TearDown clears just
    // root_, so it is removed here.
    fs::remove(owner.socketPath(cls) + ".lock");
}

TEST_F(UnixMessageBusTest, AnotherProcessReachesTheWindow) {
    int toChild[2];
    ASSERT_EQ(::pipe(toChild), 0);
    // Forked before this process starts any thread.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(toChild[1]);
        char go = 0;
        // Stays 8 if the go-ahead never comes. Otherwise the exit code adds 1 for a window not
        // found, 2 for a wrong answer and 4 for a refused post, so 6 means found, but neither
        // message went through.
        int code = 8;
        // Holds the child back until the parent listens. The child has closed its own copy of the
        // write end, so if the parent dies the read ends instead of blocking forever.
        if (::read(toChild[0], &go, 1) == 1) {
            UnixMessageBus bus;
            const bool found = bus.findWindow(kClass);
            const auto present = bus.sendMessage(kClass, kPresence, 0, 0, 10000);
            // The child's process id travels as wParam, which lets the parent check that the post
            // came from this child.
            const bool posted = bus.postMessage(kClass, kClose, static_cast<std::uintptr_t>(::getpid()), 0);
            code = (found ? 0 : 1) | (present == kPresent ? 0 : 2) | (posted ? 0 : 4);
        }
        ::_exit(code);
    }
    ::close(toChild[0]);
    Inbox inbox;
    UnixMessageBus bus;
    auto reg = bus.listen(kClass, window(inbox));
    ASSERT_EQ(::write(toChild[1], "x", 1), 1);
    ::close(toChild[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child may exit before its post has been handled, so its end does not mean that both
    // messages are in.
    ASSERT_TRUE(inbox.waitFor(2));
    const auto got = inbox.items();
    EXPECT_EQ(got[0].message, kPresence);
    EXPECT_EQ(got[1].message, kClose);
    EXPECT_EQ(got[1].wParam, static_cast<std::uintptr_t>(pid));
}

TEST_F(UnixMessageBusTest, WindowMayAskItselfFromItsOwnThread) {
    UiThread ui;
    Inbox inbox;
    UnixMessageBus owner;
    owner.setDispatcher(ui.dispatcher());
    auto inner = window(inbox);
    auto reg = owner.listen(kClass, [&](std::uint32_t m, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
        // Sends to its own class while handling a message on the UI thread. Waiting for that
        // thread in the queue would deadlock, so the inner call has to run at once. A failed inner
        // send becomes -1, which cannot be mistaken for kPresent.
        if (m == kCleanup) return owner.sendMessage(kClass, kPresence, 0, 0, 5000).value_or(-1);
        return inner(m, w, l);
    });

    UnixMessageBus other;
    EXPECT_EQ(other.sendMessage(kClass, kCleanup, 0, 0, 20000), kPresent);
    EXPECT_EQ(ui.run([&] { return owner.sendMessage(kClass, kEchoL, 0, 5, 5000); }), 5);
    EXPECT_TRUE(ui.run([&] { return owner.findWindow(kClass); }));

    // A post to one's own window waits its turn instead of running inside the call.
    const auto before = inbox.items().size();
    const auto seenDuringPost = ui.run([&] {
        const bool posted = owner.postMessage(kClass, kClose, 1, 2);
        // Read while still on the UI thread, so a post handled inside the call would already show
        // as 3 instead of 2. A refused post gives 0, which fails the comparison too.
        return posted ? inbox.items().size() : std::size_t{0};
    });
    EXPECT_EQ(seenDuringPost, before);
    ASSERT_TRUE(inbox.waitFor(before + 1));
    EXPECT_EQ(inbox.items().back().message, kClose);
    for (const Delivered& d : inbox.items())
        EXPECT_EQ(d.thread, ui.id());
}

TEST_F(UnixMessageBusTest, HandlerMayEndItsOwnRegistration) {
    struct Case {
        const char* what;
        bool onUiThread;
    };
    const Case cases[] = {{"default dispatcher", false}, {"UI thread dispatcher", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UiThread ui;
        UnixMessageBus owner;
        if (c.onUiThread) owner.setDispatcher(ui.dispatcher());
        // Held by the handler as well as by the test, so the promise stays valid for as long as
        // the handler does.
        auto ended = std::make_shared<std::promise<void>>(); // the handler may outlive this loop turn
        auto endedFuture = ended->get_future();
        std::unique_ptr<MessageBus::Registration> reg;
        // Captures `reg` by reference because it is still empty here. The first message is sent
        // after the assignment, so the handler finds it filled.
        reg = owner.listen(kClass, [&reg, ended](std::uint32_t m, std::uintptr_t, std::intptr_t) -> std::intptr_t {
            if (m != kClose) return kPresent;
            // Destroys the registration from inside its own handler. It must not wait for that
            // handler to finish, and the captures must survive the reset, since `ended` is used on
            // the next line.
            reg.reset(); // the window closes itself on this message
            ended->set_value();
            return 0;
        });
        UnixMessageBus other;
        ASSERT_TRUE(other.postMessage(kClass, kClose));
        ASSERT_EQ(endedFuture.wait_for(20s), std::future_status::ready);
        // The promise is set after the reset returns, so the socket file has to be gone by now
        // without further waiting.
        EXPECT_FALSE(fs::exists(owner.socketPath(kClass)));
        EXPECT_FALSE(other.findWindow(kClass));
        EXPECT_EQ(other.sendMessage(kClass, kPresence, 0, 0, 10000), std::nullopt);
    }
}

TEST_F(UnixMessageBusTest, EndingWhileASendWaitsForTheUiThreadDoesNotHang) {
    UiThread ui;
    Inbox inbox;
    UnixMessageBus owner;
    owner.setDispatcher(ui.dispatcher());
    auto reg = owner.listen(kClass, window(inbox));

    std::promise<void> go;
    auto started = go.get_future();
    std::promise<void> uiBusy;
    // Occupies the UI thread from a separate thread, because run() blocks its caller and the test
    // still has to start the sender.
    std::thread busy([&] {
        ui.run([&] {
            uiBusy.set_value();
            started.wait(); // the UI thread is busy while a send comes in
            // Ends the registration on the very thread the pending send is waiting for. Waiting
            // here for that send to be handled would never finish.
            reg.reset();
            return 0;
        });
    });
    // The sender starts once the UI thread is known to be occupied, so its call has to queue.
    uiBusy.get_future().wait();
    // Starts with a value, so that finding nullopt at the end shows the sender really stored a
    // failed result.
    std::optional<std::intptr_t> answer = 1;
    std::thread sender([&] { answer = UnixMessageBus().sendMessage(kClass, kPresence, 0, 0, 20000); });
    ASSERT_TRUE(ui.waitUntilQueued(1)); // the send now waits for the UI thread
    go.set_value();
    busy.join();
    sender.join();
    // The call was queued before the registration ended, yet it must not reach the handler, and
    // the sender is told there was no answer.
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_TRUE(inbox.items().empty());
    EXPECT_FALSE(fs::exists(owner.socketPath(kClass)));
}

} // namespace
