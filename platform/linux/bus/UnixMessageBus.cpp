/*
 * Carries window messages by class name between processes of one user, over Unix stream sockets
 * with one socket file per class in a private folder. A registration runs two threads around a
 * mutex-guarded queue in the shared Registered state: the listener only gathers frames, and the
 * delivery thread takes them in order and runs the handler through the dispatcher. A sender first
 * looks for a registration made on its own bus object; otherwise it connects, writes one frame
 * and, for a send, reads one reply on the same connection. Closing a connection without a reply is
 * how a sender learns there is no answer. Streams share the binding and the peer checks but hand
 * the raw connection to the caller.
 */
#include "platform/linux/bus/UnixMessageBus.h"

#include "base/TextUtil.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace pw::platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr std::uint32_t kFrameMagic = 0x42'4d'57'50; // "PWMB"
constexpr std::uint32_t kReplyMagic = 0x50'52'57'50; // "PWRP"
constexpr std::uint32_t kKindSend = 1;
constexpr std::uint32_t kKindPost = 2;
// Layout by offset: magic 0, kind 4, message 8, zero 12, wParam 16, lParam 24, so 24 + 8 = 32
// bytes. Both ends must agree on it exactly.
constexpr std::size_t kFrameSize = 32;
constexpr std::size_t kReplySize = 16;
// Counts the escaped name, where one unusual character takes three places: 21 such characters give
// 63 and pass, 22 give 66 and are refused.
constexpr std::size_t kMaxNameLength = 64;
constexpr int kBacklog = 16;
constexpr milliseconds kConnectWait{2000}; // findWindow and postMessage
constexpr milliseconds kLockWait{2000};

// Sole owner of a descriptor, with -1 meaning none; it can be moved but not copied, so no
// descriptor is closed twice.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        // Without this test a self-move would close the descriptor and then lose it.
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }

    int get() const { return fd_; }
    // Gives the descriptor up without closing it; whoever takes the number must close it.
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        // Forgetting the number matters: the kernel reuses descriptors, and a second close could
        // hit an unrelated one.
        fd_ = -1;
    }
    explicit operator bool() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
};

struct Frame {
    std::uint32_t kind = 0;
    std::uint32_t message = 0;
    std::uint64_t wParam = 0;
    std::int64_t lParam = 0;
};

// Values are copied in the machine's own byte order, which suffices because a Unix socket joins
// processes on one machine. memcpy also spares the buffer from having to be aligned for T.
template <typename T> void put(unsigned char* at, T value) {
    std::memcpy(at, &value, sizeof value);
}
template <typename T> T get(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

std::array<unsigned char, kFrameSize> encodeFrame(const Frame& f) {
    std::array<unsigned char, kFrameSize> b{};
    put(&b[0], kFrameMagic);
    put(&b[4], f.kind);
    put(&b[8], f.message);
    // Fills the gap that puts wParam at offset 16; decodeFrame refuses a frame where it is not
    // zero.
    put(&b[12], std::uint32_t{0});
    put(&b[16], f.wParam);
    put(&b[24], f.lParam);
    return b;
}

// Returns nothing for a wrong magic, a non-zero filler or an unknown kind. Reading the fields
// before checking does no harm, as the array always has its full size.
std::optional<Frame> decodeFrame(const std::array<unsigned char, kFrameSize>& b) {
    Frame f;
    f.kind = get<std::uint32_t>(&b[4]);
    f.message = get<std::uint32_t>(&b[8]);
    f.wParam = get<std::uint64_t>(&b[16]);
    f.lParam = get<std::int64_t>(&b[24]);
    if (get<std::uint32_t>(&b[0]) != kFrameMagic || get<std::uint32_t>(&b[12]) != 0) return std::nullopt;
    if (f.kind != kKindSend && f.kind != kKindPost) return std::nullopt;
    return f;
}

std::array<unsigned char, kReplySize> encodeReply(std::intptr_t result) {
    std::array<unsigned char, kReplySize> b{};
    put(&b[0], kReplyMagic);
    put(&b[4], std::uint32_t{0});
    // Widened to 64 bits so that the reply has the same 16 bytes whatever the size of intptr_t in
    // the process that sends it.
    put(&b[8], static_cast<std::int64_t>(result));
    return b;
}

std::optional<std::intptr_t> decodeReply(const std::array<unsigned char, kReplySize>& b) {
    if (get<std::uint32_t>(&b[0]) != kReplyMagic || get<std::uint32_t>(&b[4]) != 0) return std::nullopt;
    return static_cast<std::intptr_t>(get<std::int64_t>(&b[8]));
}

std::string systemError(const std::string& what, int err) {
    return what + ": " + std::system_category().message(err);
}

// Never negative, because poll takes a negative timeout as endless.
int msUntil(Clock::time_point deadline) {
    const auto now = Clock::now();
    if (deadline <= now) return 0;
    // Rounded up: with 0.3 ms left the result is 1, not 0, so waitFor does not report the deadline
    // as passed too early.
    const auto ms = std::chrono::ceil<milliseconds>(deadline - now).count();
    return static_cast<int>(std::min<long long>(ms, INT_MAX));
}

Clock::time_point deadlineIn(milliseconds span) {
    return Clock::now() + span;
}

// Waits until fd is ready for `events` or the deadline passes.
bool waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        // Worked out anew on each turn, so signals that interrupt poll cannot stretch the wait
        // beyond the deadline.
        const int ms = msUntil(deadline);
        if (ms <= 0) return false;
        pollfd p{fd, events, 0};
        const int r = ::poll(&p, 1, ms);
        // Also true when poll reports only an error or a hang-up; the caller's next call on the
        // descriptor then brings the error to light.
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

// Sends first and waits only when the socket buffer is full, so data that fits goes out even with
// the deadline already passed. On false, part of the data may have been sent.
bool writeAll(int fd, const unsigned char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        // MSG_NOSIGNAL turns writing to a closed peer into an error return instead of a SIGPIPE
        // that would end the process.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// The deadline covers the whole block, not each piece of it. On false the buffer may be partly
// filled and must not be used.
bool readAll(int fd, unsigned char* data, std::size_t size, Clock::time_point deadline) {
    while (size > 0) {
        const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!waitFor(fd, POLLIN, deadline)) return false;
        } else {
            return false; // closed by the peer, or broken
        }
    }
    return true;
}

// Compares the user id the kernel recorded for the other end, which the peer cannot choose in its
// data. Both sides ask: connectTo about the listener, the accepting loops about the sender.
bool peerIsUs(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred && cred.uid == ::geteuid();
}

// A sender that gave up has closed its end; its message is not worth a handler run.
bool peerGone(int fd) {
    // A zero timeout makes this a mere look. POLLRDHUP also comes when the peer has shut down only
    // its writing side, so a sender must keep both directions open until it has its reply.
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL)) != 0;
}

std::string runtimeFolder() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    // An unset, empty or relative value is passed over, since a relative path would mean another
    // folder in each working directory. The fallback carries the user id to keep users apart.
    if (xdg != nullptr && xdg[0] == '/') return std::string(xdg) + "/popwarden";
    return "/tmp/popwarden-" + std::to_string(::geteuid());
}

// Empty when the folder may hold our sockets, else the reason why not.
std::string checkFolder(const std::string& dir) {
    struct stat st {};
    // lstat does not follow links, so a symbolic link in the folder's place is judged as a link
    // and refused below as not a directory.
    if (::lstat(dir.c_str(), &st) != 0) return systemError("Cannot use " + dir, errno);
    if (!S_ISDIR(st.st_mode)) return dir + " is not a directory";
    if (st.st_uid != ::geteuid()) return dir + " belongs to another user";
    // The mask covers all rights of group and others: mode 0750 leaves 050 and is refused, 0700
    // leaves 0 and passes.
    if ((st.st_mode & 077) != 0) return dir + " is open to other users; it must have mode 0700";
    return {};
}

std::string prepareFolder(const std::string& dir) {
    if (::mkdir(dir.c_str(), 0700) == 0) {
        // The umask may have taken the owner's own rights away.
        if (::chmod(dir.c_str(), 0700) != 0) return systemError("Cannot set the mode of " + dir, errno);
    } else if (errno != EEXIST) {
        // A folder that exists already falls through to the check: its mode is examined, never
        // changed.
        return systemError("Cannot create " + dir, errno);
    }
    return checkFolder(dir);
}

// The class as a file name: ASCII case folded, anything but letters, digits, '_' and '-' escaped
// as %xx, so that distinct classes never share a file and no class reaches outside the folder.
std::string socketName(const std::string& className) {
    // For example "My.Class" becomes "my%2eclass". The percent sign is escaped too, so a class
    // literally named "%2e" becomes "%252e" and does not meet the one named ".". As a dot never
    // survives, no class can take the name of another's ".lock" file either.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : LowerCase(className)) {
        // Where char is signed, a byte above 127 would be negative and index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
        // Empty means not usable, and callers must test for it; an empty class name gives the same
        // result.
        if (out.size() > kMaxNameLength) return {};
    }
    return out;
}

bool makeAddress(const std::string& path, sockaddr_un& addr) {
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    // A path as long as sun_path is refused too, because the last byte is needed for the
    // terminating zero that the cleared structure supplies.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

Fd newSocket() {
    // Non-blocking, so that every wait goes through poll with a deadline. Close-on-exec keeps a
    // started program from inheriting the socket and holding the connection open after this
    // process has closed it.
    return Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
}

// errno of one connection attempt; 0 when connected.
int connectOnce(int fd, const sockaddr_un& addr) {
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return 0;
    return errno;
}

// A connection to a live listener of this user, or none by the deadline.
Fd connectTo(const std::string& path, Clock::time_point deadline) {
    sockaddr_un addr{};
    if (!makeAddress(path, addr)) return {};
    for (;;) {
        // Each attempt gets a fresh socket. The first one is made even when the deadline has
        // passed, so a zero timeout can still reach an idle listener.
        Fd s = newSocket();
        if (!s) return {};
        int err = connectOnce(s.get(), addr);
        if (err == EINPROGRESS) {
            if (!waitFor(s.get(), POLLOUT, deadline)) return {};
            // Becoming writable only says the attempt is over; SO_ERROR says how it ended.
            socklen_t len = sizeof err;
            if (::getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0) return {};
        }
        if (err == 0) return peerIsUs(s.get()) ? std::move(s) : Fd{};
        // A full backlog means a busy listener, not a missing one.
        if (err != EAGAIN && err != EINTR) return {};
        const int ms = msUntil(deadline);
        if (ms <= 0) return {};
        // Sleeps 10 ms at most, and less when the deadline is nearer.
        std::this_thread::sleep_for(milliseconds(std::min(ms, 10)));
    }
}

// Polls every 5 ms because flock has no timeout of its own. False means the lock was not obtained,
// through an error or after kLockWait.
bool lockFile(int fd) {
    const auto deadline = deadlineIn(kLockWait);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(milliseconds(5));
    }
}

} // namespace

namespace unixbus {

// Shared by the bus and its registrations, so a dispatcher set later also serves classes that are
// already listening.
struct DispatcherSlot {
    std::mutex mutex;
    MessageBus::Dispatcher dispatcher;

    MessageBus::Dispatcher get() {
        std::lock_guard lock(mutex);
        // Returns a copy, so the mutex is free while the dispatcher runs and a handler may call
        // setDispatcher without locking itself out.
        return dispatcher;
    }
};

struct Pending {
    // A bare number owned by the queue entry: deliveryLoop wraps it in an Fd when it takes the
    // entry, and ~Registered closes those never taken. It is -1 for posts.
    int fd = -1; // the sender's connection, for a send from another process
    Frame frame;
};

// What a registration's threads share; it outlives the registration while a delivery that was
// under way when it went finishes.
struct Registered {
    MessageBus::Handler handler;
    std::shared_ptr<DispatcherSlot> dispatcher;
    UnixMessageBus::Limits limits;
    // The pipe that interrupts the listener's poll, which a condition variable cannot do.
    Fd wakeRead, wakeWrite;

    // Guards the members below it. Handler, dispatcher and limits are set before the threads start
    // and not changed afterwards, so they are read without it.
    std::mutex mutex;
    std::condition_variable changed;
    // Goes from false to true once and never back.
    bool stopped = false;
    // The delivery thread has taken an entry and is not done with it; the destructor reads this to
    // choose between joining and detaching.
    bool dispatching = false;
    // Includes local sends, which run the handler on threads other than the delivery thread, so it
    // can exceed one.
    int running = 0;             // handler calls under way
    std::size_t outstanding = 0; // sends queued or being delivered, each holding its connection
    std::deque<Pending> queue;

    ~Registered() {
        // Senders still waiting see their connection close and get no answer at once, rather than
        // at their timeout.
        for (const Pending& p : queue)
            if (p.fd >= 0) ::close(p.fd);
    }

    void wake() {
        const char c = 1;
        if (::write(wakeWrite.get(), &c, 1) < 0) {
            // Full pipe: the listener has a wake-up pending anyway.
        }
    }
};

// Maps socket names to this bus's own registrations, so the lookup folds case just as the file
// names do. The pointers are weak so that the table keeps no registration's state alive.
struct LocalTable {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<Registered>> byName;
};

} // namespace unixbus

namespace {

using unixbus::LocalTable;
using unixbus::Pending;
using unixbus::Registered;

// Registrations whose handler runs on this thread now, innermost last.
thread_local std::vector<const Registered*> tInHandler;

using Result = std::shared_ptr<std::optional<std::intptr_t>>;

// The call the dispatcher runs. Once the registration has stopped it does nothing.
std::function<void()> handlerCall(std::shared_ptr<Registered> reg, Frame f, Result out) {
    // The closure holds shared ownership of the state and the result, so both remain valid even if
    // the dispatcher runs it after the caller has gone.
    return [reg = std::move(reg), f, out = std::move(out)] {
        {
            std::lock_guard lock(reg->mutex);
            if (reg->stopped) return;
            // Counted under the same lock as the test above: either the destructor sees this call
            // and waits for it, or the call sees stopped and does nothing.
            ++reg->running;
        }
        // Lets the destructor recognise calls on its own thread, which it must not wait for.
        tInHandler.push_back(reg.get());
        std::optional<std::intptr_t> r;
        try {
            r = reg->handler(f.message, static_cast<std::uintptr_t>(f.wParam), static_cast<std::intptr_t>(f.lParam));
        } catch (...) {
            // A handler that fails gives no answer; the sender sees none.
        }
        tInHandler.pop_back();
        *out = r;
        {
            std::lock_guard lock(reg->mutex);
            --reg->running;
        }
        reg->changed.notify_all();
    };
}

void dispatch(const std::shared_ptr<Registered>& reg, std::function<void()> fn, bool wait) {
    // Without a dispatcher the call runs right here, on the delivery thread or the local sender's.
    // With one, wait is true for sends, whose result is read as soon as this returns.
    if (auto d = reg->dispatcher->get())
        d(std::move(fn), wait);
    else
        fn();
}

void deliver(const std::shared_ptr<Registered>& reg, const Frame& f, const Fd& conn) {
    const bool send = f.kind == kKindSend;
    if (send && conn && peerGone(conn.get())) return;
    auto out = std::make_shared<std::optional<std::intptr_t>>();
    try {
        dispatch(reg, handlerCall(reg, f, out), send);
    } catch (...) {
        return; // nobody to tell on this thread; the sender sees no answer
    }
    // With no result nothing is written; the caller closes the connection, and the sender's read
    // ends without a reply.
    if (send && conn && out->has_value()) {
        const auto reply = encodeReply(**out);
        // A sender that has given up makes this fail, quietly (no SIGPIPE).
        (void)::send(conn.get(), reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

void deliveryLoop(std::shared_ptr<Registered> reg) {
    for (;;) {
        Pending p;
        {
            std::unique_lock lock(reg->mutex);
            reg->changed.wait(lock, [&] { return reg->stopped || !reg->queue.empty(); });
            // Stopping takes precedence over queued entries; what is left is dropped, and
            // ~Registered closes its connections.
            if (reg->stopped) return;
            p = reg->queue.front();
            reg->queue.pop_front();
            // Set under the lock that removed the entry, so the destructor cannot find the queue
            // empty and the thread seemingly idle while a delivery is about to begin.
            reg->dispatching = true;
        }
        Fd conn(p.fd);
        deliver(reg, p.frame, conn);
        // Closed before outstanding goes down, so the count never falls below the connections
        // really open.
        conn.reset();
        {
            std::lock_guard lock(reg->mutex);
            reg->dispatching = false;
            if (p.fd >= 0) --reg->outstanding;
        }
        reg->changed.notify_all();
        reg->wake(); // a connection slot may have come free
    }
}

// A connection whose frame is not complete yet; have is the number of bytes received so far.
struct Incoming {
    Fd fd;
    std::array<unsigned char, kFrameSize> buffer{};
    std::size_t have = 0;
    // Fixed when the connection is accepted and not renewed by arriving bytes, so trickling data
    // cannot hold a slot for long.
    Clock::time_point deadline;
};

// Hands a complete frame on; the connection stays open only for a send's reply.
void takeFrame(Registered& reg, Incoming& c) {
    const auto frame = decodeFrame(c.buffer);
    if (frame) {
        bool queued = false;
        {
            std::lock_guard lock(reg.mutex);
            // Posts and sends share this limit. When the queue is full the frame is dropped: a
            // sender sees the connection close, while a remote poster has already been told its
            // write succeeded.
            if (!reg.stopped && reg.queue.size() < reg.limits.maxQueued) {
                const bool send = frame->kind == kKindSend;
                // Releasing the descriptor moves the connection into the queue entry, which leaves
                // the reset at the end nothing to close. A post needs no reply, so its connection
                // is closed there.
                reg.queue.push_back(Pending{send ? c.fd.release() : -1, *frame});
                if (send) ++reg.outstanding;
                queued = true;
            }
        }
        if (queued) reg.changed.notify_all();
    }
    c.fd.reset();
}

void readFrom(Registered& reg, Incoming& c) {
    for (;;) {
        // Asks only for the bytes still lacking, so have never passes the buffer's size and
        // nothing beyond one frame is read.
        const ssize_t n = ::recv(c.fd.get(), c.buffer.data() + c.have, c.buffer.size() - c.have, MSG_DONTWAIT);
        if (n > 0) {
            c.have += static_cast<std::size_t>(n);
            if (c.have == c.buffer.size()) return takeFrame(reg, c);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            c.fd.reset(); // closed before a whole frame, or broken
            return;
        }
    }
}

// Never runs a handler, so it always ends promptly when asked to.
void listenLoop(std::shared_ptr<Registered> reg, int listenFd) {
    std::vector<Incoming> conns;
    std::vector<pollfd> fds;
    for (;;) {
        std::size_t outstanding = 0;
        {
            std::lock_guard lock(reg->mutex);
            if (reg->stopped) return;
            outstanding = reg->outstanding;
        }
        // Half-read connections and sends awaiting a reply share one limit. With a limit of 2, one
        // of each gives 1 + 1 = 2, and accepting pauses; newcomers wait in the kernel's backlog.
        const bool accepting = conns.size() + outstanding < reg->limits.maxConnections;
        fds.clear();
        // The order is relied on below: entry 0 is the wake pipe, 1 the listening socket, and i +
        // 2 belongs to conns[i].
        fds.push_back(pollfd{reg->wakeRead.get(), POLLIN, 0});
        // poll ignores an entry with descriptor -1, so the positions stay the same while accepting
        // is paused.
        fds.push_back(pollfd{accepting ? listenFd : -1, POLLIN, 0});
        int timeout = -1;
        for (const Incoming& c : conns) {
            fds.push_back(pollfd{c.fd.get(), POLLIN, 0});
            // The nearest deadline becomes the timeout; with no connections it stays -1 and poll
            // waits until something happens.
            const int ms = msUntil(c.deadline);
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            // The pause keeps a lasting poll error from turning the loop into a busy one.
            if (errno != EINTR) std::this_thread::sleep_for(milliseconds(10));
            continue;
        }
        if (fds[0].revents != 0) {
            char drain[64];
            // Several wake-ups may have gathered. The pipe is non-blocking, so the loop ends once
            // it is empty; bytes left behind would make the next poll return at once.
            while (::read(reg->wakeRead.get(), drain, sizeof drain) > 0) {
            }
        }
        const auto now = Clock::now();
        for (std::size_t i = 0; i < conns.size(); ++i) {
            Incoming& c = conns[i];
            if (fds[i + 2].revents != 0) readFrom(*reg, c);
            // Comes after the read, so a frame already waiting when its time runs out is still
            // taken.
            if (c.fd && now >= c.deadline) c.fd.reset(); // too slow to deliver its frame
        }
        // Only now may entries go: removing them earlier would shift conns against fds.
        std::erase_if(conns, [](const Incoming& c) { return !c.fd; });

        if (!accepting || (fds[1].revents & POLLIN) == 0) continue;
        {
            std::lock_guard lock(reg->mutex);
            // Read again because readFrom may just have moved connections from conns to the queue,
            // and the old figure would miss them.
            outstanding = reg->outstanding;
        }
        while (conns.size() + outstanding < reg->limits.maxConnections) {
            Fd fd(::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (!fd) {
                // The client went away before it was accepted, or a signal came in; others may
                // still be waiting.
                if (errno == EINTR || errno == ECONNABORTED) continue;
                break;
            }
            if (!peerIsUs(fd.get())) continue; // another user: dropped unheard
            conns.push_back(Incoming{std::move(fd), {}, 0, now + milliseconds(reg->limits.connectionTimeoutMs)});
        }
    }
}

// Owns the threads, the listening socket and the socket file of one class. Destroying it frees the
// name; the threads share only Registered, so a detached delivery thread never touches this
// object.
class SocketRegistration : public MessageBus::Registration {
  public:
    SocketRegistration(std::shared_ptr<Registered> reg, std::shared_ptr<LocalTable> locals, std::string name,
                       std::string path, Fd listenFd, Fd lockFd)
        : reg_(std::move(reg)), locals_(std::move(locals)), name_(std::move(name)), path_(std::move(path)),
          listenFd_(std::move(listenFd)), lockFd_(std::move(lockFd)) {
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0) {
            // Device and inode identify the very file that was bound, which the path alone cannot
            // do once another process has replaced it.
            dev_ = st.st_dev;
            ino_ = st.st_ino;
            owned_ = true;
        }
    }

    void start() {
        delivery_ = std::thread(deliveryLoop, reg_);
        listener_ = std::thread(listenLoop, reg_, listenFd_.get());
        // Entered last, when the delivery thread already exists to serve what local senders queue.
        std::lock_guard lock(locals_->mutex);
        locals_->byName[name_] = reg_;
    }

    ~SocketRegistration() override {
        {
            std::lock_guard lock(locals_->mutex);
            const auto it = locals_->byName.find(name_);
            // Leaves the entry alone if the name has since passed to another registration.
            if (it != locals_->byName.end() && it->second.lock() == reg_) locals_->byName.erase(it);
        }
        {
            std::lock_guard lock(reg_->mutex);
            reg_->stopped = true;
        }
        // Two signals for two kinds of waiting: the condition variable reaches the delivery
        // thread, the pipe reaches the listener's poll.
        reg_->changed.notify_all();
        reg_->wake();
        // Must come before the listening socket is closed, since the listener uses its bare
        // number. The join is short because that thread runs no handler.
        if (listener_.joinable()) listener_.join();
        removeSocketFile();
        listenFd_.reset();

        // A handler running elsewhere finishes before its registration is gone; one running on
        // this very thread (it is destroying its own registration) cannot be waited for.
        bool busy = false;
        {
            std::unique_lock lock(reg_->mutex);
            const auto mine = std::count(tInHandler.begin(), tInHandler.end(), reg_.get());
            // Calls on this thread are discounted: a handler that destroys its own registration
            // has running 1 and mine 1, so the wait ends at once instead of blocking for ever. A
            // call on another thread would make running 2 and be waited for.
            reg_->changed.wait(lock, [&] { return reg_->running <= mine; });
            busy = reg_->dispatching;
        }
        // A delivery thread inside the dispatcher may be waiting for this thread: leave it.
        if (!delivery_.joinable()) return;
        // A thread cannot join itself. A detached one holds its own share of Registered and ends
        // when it next sees stopped.
        if (busy || delivery_.get_id() == std::this_thread::get_id())
            delivery_.detach();
        else
            delivery_.join();
    }

  private:
    // Only our own socket file: after a forced take-over the name may belong to another process.
    void removeSocketFile() {
        // Taken so that the comparison and the removal below cannot interleave with a bindListener
        // that is replacing the file. If the lock cannot be had, the file stays and a later start
        // clears it as stale.
        if (!owned_ || !lockFd_ || !lockFile(lockFd_.get())) return;
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) ::unlink(path_.c_str());
        ::flock(lockFd_.get(), LOCK_UN);
    }

    std::shared_ptr<Registered> reg_;
    std::shared_ptr<LocalTable> locals_;
    std::string name_;
    std::string path_;
    Fd listenFd_;
    Fd lockFd_;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    bool owned_ = false;
    std::thread listener_;
    std::thread delivery_;
};

// Unlocks at the end of the scope but does not own the descriptor, which must still be open then.
class FileLock {
  public:
    explicit FileLock(int fd) : fd_(fd) {}
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock() { ::flock(fd_, LOCK_UN); }

  private:
    int fd_;
};

std::runtime_error failure(const std::string& what, int err) {
    return std::runtime_error(systemError(what, err));
}

} // namespace

UnixMessageBus::UnixMessageBus() : UnixMessageBus(Limits{}) {}

UnixMessageBus::UnixMessageBus(Limits limits)
    : limits_(limits), folder_(runtimeFolder()), dispatcher_(std::make_shared<unixbus::DispatcherSlot>()),
      locals_(std::make_shared<LocalTable>()) {
    // With zero, the listener would never accept a connection, and a queue of zero would refuse
    // every frame.
    limits_.maxConnections = std::max<std::size_t>(limits_.maxConnections, 1);
    limits_.maxQueued = std::max<std::size_t>(limits_.maxQueued, 1);
}

UnixMessageBus::~UnixMessageBus() = default;

std::string UnixMessageBus::socketPath(const std::string& className) const {
    const std::string name = socketName(className);
    return name.empty() ? std::string() : folder_ + "/" + name;
}

std::optional<std::string> UnixMessageBus::reachablePath(const std::string& className) const {
    std::string path = socketPath(className);
    // Checked before each connection, because the folder may have changed since the last one. Here
    // it is only examined; creating it is left to listening.
    if (path.empty() || !checkFolder(folder_).empty()) return std::nullopt;
    return path;
}

namespace {

std::shared_ptr<Registered> localRegistration(LocalTable& locals, const std::string& className) {
    const std::string name = socketName(className);
    if (name.empty()) return nullptr;
    std::lock_guard lock(locals.mutex);
    const auto it = locals.byName.find(name);
    // May be null even when the entry is found, if its registration has just gone. Otherwise the
    // returned share keeps the state alive for the caller.
    return it == locals.byName.end() ? nullptr : it->second.lock();
}

bool postLocal(Registered& reg, const Frame& f) {
    {
        std::lock_guard lock(reg.mutex);
        // False tells the poster at once that the message was not taken.
        if (reg.stopped || reg.queue.size() >= reg.limits.maxQueued) return false;
        // No connection is attached, so outstanding is not raised.
        reg.queue.push_back(Pending{-1, f});
    }
    reg.changed.notify_all();
    return true;
}

} // namespace

namespace {

// A socket listening on `path` of the folder, the lock beside it held: a stale socket file nobody
// answers on is replaced, a live one or anything else in the way refused. Throws with the reason.
std::pair<Fd, Fd> bindListener(const std::string& folder, const std::string& path, const std::string& className) {
    // The folder comes first: both the lock file and the socket file are created in it.
    if (const std::string problem = prepareFolder(folder); !problem.empty()) throw std::runtime_error(problem);
    sockaddr_un addr{};
    if (!makeAddress(path, addr)) throw std::runtime_error("Socket path too long: " + path);

    // Serialises taking over a stale socket file between processes starting at once.
    Fd lockFd(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lockFd) throw failure("Cannot open " + path + ".lock", errno);
    if (!lockFile(lockFd.get())) throw std::runtime_error("Cannot lock " + path + ".lock");
    // Declared after lockFd and therefore destroyed before it, so on a throw the lock is released
    // while the descriptor is still open.
    FileLock held(lockFd.get());

    Fd sock = newSocket();
    if (!sock) throw failure("Cannot create a socket", errno);
    const auto* sa = reinterpret_cast<const sockaddr*>(&addr);
    if (::bind(sock.get(), sa, sizeof addr) != 0) {
        // Binding creates the file, so this error means only that something exists at the path,
        // not that anyone is listening.
        if (errno != EADDRINUSE) throw failure("Cannot bind " + path, errno);
        // A crashed instance leaves its socket file behind with nobody answering on it.
        Fd probe = newSocket();
        if (!probe) throw failure("Cannot create a socket", errno);
        const int err = connectOnce(probe.get(), addr);
        // A full backlog (EAGAIN) also proves a live listener, so the name is not taken from it.
        if (err == 0 || err == EAGAIN || err == EINPROGRESS)
            throw std::runtime_error("Window class \"" + className + "\" is already in use");
        if (err == ECONNREFUSED) {
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0) throw failure("Cannot use " + path, errno);
            // A refused connection does not prove that the file is a socket, so its type and owner
            // are checked before anything is deleted.
            if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid())
                throw std::runtime_error(path + " is in the way and is not a socket of this user");
            if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw failure("Cannot remove " + path, errno);
        } else if (err != ENOENT) {
            throw failure("Cannot use " + path, err);
        }
        if (::bind(sock.get(), sa, sizeof addr) != 0) throw failure("Cannot bind " + path, errno);
    }
    // The mode is narrowed before listen, so no connection can succeed while the file still has
    // the rights the umask left it.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(sock.get(), kBacklog) != 0) {
        // Saved first, because unlink may overwrite errno.
        const int err = errno;
        ::unlink(path.c_str());
        throw failure("Cannot listen on " + path, err);
    }
    // The lock file's descriptor goes along open, so a registration can lock again when it removes
    // its socket file. FileLock kept the bare number, so its unlock still works after the move.
    return {std::move(sock), std::move(lockFd)};
}

} // namespace

// Throws a runtime_error with the reason when the name is unusable or taken, or the system
// refuses. The name stays in use until the returned registration is destroyed.
std::unique_ptr<MessageBus::Registration> UnixMessageBus::listen(const std::string& className, Handler handler) {
    const std::string name = socketName(className);
    if (name.empty()) throw std::runtime_error("Window class name not usable: \"" + className + "\"");
    const std::string path = folder_ + "/" + name;
    auto [sock, lockFd] = bindListener(folder_, path, className);

    auto reg = std::make_shared<Registered>();
    reg->handler = std::move(handler);
    reg->dispatcher = dispatcher_;
    reg->limits = limits_;
    int pipeFds[2];
    // Non-blocking at both ends: wake must not stall on a full pipe, nor the listener's draining
    // on an empty one.
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) {
        // No registration exists yet whose destructor would remove the socket file, so it is
        // removed here.
        const int err = errno;
        ::unlink(path.c_str());
        throw failure("Cannot create a pipe", err);
    }
    reg->wakeRead = Fd(pipeFds[0]);
    reg->wakeWrite = Fd(pipeFds[1]);

    auto registration =
        std::make_unique<SocketRegistration>(reg, locals_, name, path, std::move(sock), std::move(lockFd));
    registration->start(); // should it throw, the destructor undoes what was started
    return registration;
}

// For another process, being able to connect is the whole test; its listener sees the connection
// close without a frame and drops it.
bool UnixMessageBus::findWindow(const std::string& className) {
    if (localRegistration(*locals_, className)) return true;
    const auto path = reachablePath(className);
    return path && connectTo(*path, deadlineIn(kConnectWait));
}

std::optional<std::intptr_t> UnixMessageBus::sendMessage(const std::string& className, std::uint32_t message,
                                                         std::uintptr_t wParam, std::intptr_t lParam,
                                                         std::uint32_t timeoutMs) {
    // One deadline for connecting, writing and waiting for the reply together.
    const auto deadline = deadlineIn(milliseconds(timeoutMs));
    const Frame frame{kKindSend, message, static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)};
    // A local send bypasses the queue and runs the handler through the dispatcher directly. A
    // handler can thus send to a class of its own bus without waiting for the delivery thread it
    // may be occupying.
    if (auto reg = localRegistration(*locals_, className)) {
        auto out = std::make_shared<std::optional<std::intptr_t>>();
        dispatch(reg, handlerCall(reg, frame, out), true);
        // Empty when the handler threw or the registration stopped before the call began.
        return *out;
    }
    const auto path = reachablePath(className);
    if (!path) return std::nullopt;
    const Fd s = connectTo(*path, deadline);
    if (!s) return std::nullopt;
    const auto bytes = encodeFrame(frame);
    if (!writeAll(s.get(), bytes.data(), bytes.size(), deadline)) return std::nullopt;
    std::array<unsigned char, kReplySize> reply{};
    // Fails at the deadline, or earlier when the listener closes the connection without replying.
    if (!readAll(s.get(), reply.data(), reply.size(), deadline)) return std::nullopt;
    return decodeReply(reply);
}

// True means the message was queued locally or written to the socket, not that a handler has run
// or will run.
bool UnixMessageBus::postMessage(const std::string& className, std::uint32_t message, std::uintptr_t wParam,
                                 std::intptr_t lParam) {
    const Frame frame{kKindPost, message, static_cast<std::uint64_t>(wParam), static_cast<std::int64_t>(lParam)};
    if (auto reg = localRegistration(*locals_, className)) return postLocal(*reg, frame);
    const auto path = reachablePath(className);
    if (!path) return false;
    const auto deadline = deadlineIn(kConnectWait);
    const Fd s = connectTo(*path, deadline);
    if (!s) return false;
    const auto bytes = encodeFrame(frame);
    return writeAll(s.get(), bytes.data(), bytes.size(), deadline);
}

void UnixMessageBus::setDispatcher(Dispatcher dispatcher) {
    std::lock_guard lock(dispatcher_->mutex);
    // Affects calls dispatched from now on; one under way keeps the copy it took. An empty
    // dispatcher brings back running handlers directly.
    dispatcher_->dispatcher = std::move(dispatcher);
}

namespace {
// Streams have names of their own: a class can never be given a stream's socket.
std::string streamSocketName(const std::string& name) {
    // The colon is escaped, so "stream:feed" becomes "stream%3afeed". The prefix uses 9 of the 64
    // places, which leaves 55 for the name itself.
    return socketName("stream:" + name);
}
} // namespace

UnixMessageBus::StreamListener::StreamListener(int socket, int lock, std::string path)
    : socket_(socket), lock_(lock), path_(std::move(path)) {}

UnixMessageBus::StreamListener::~StreamListener() {
    ::unlink(path_.c_str());
    ::close(socket_);
    ::close(lock_);
}

// Returns a non-blocking descriptor that the caller must close, or -1 when nobody is waiting or
// accepting fails. Connections of other users are closed and passed over, so they never show up as
// a -1.
int UnixMessageBus::StreamListener::accept() {
    for (;;) {
        Fd c(::accept4(socket_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (!c) return -1;
        if (peerIsUs(c.get())) return c.release();
    }
}

std::unique_ptr<UnixMessageBus::StreamListener> UnixMessageBus::listenStream(const std::string& name) {
    const std::string file = streamSocketName(name);
    if (file.empty()) throw std::runtime_error("Stream name not usable: \"" + name + "\"");
    const std::string path = folder_ + "/" + file;
    auto [sock, lockFd] = bindListener(folder_, path, name);
    // The listener takes over both bare descriptors and closes them in its destructor, after
    // removing the socket file.
    return std::make_unique<StreamListener>(sock.release(), lockFd.release(), path);
}

// Returns -1 on any failure, without a reason. On success the caller owns the descriptor, which is
// non-blocking, so reads and writes on it may report EAGAIN.
int UnixMessageBus::connectStream(const std::string& name, std::uint32_t timeoutMs) const {
    const std::string file = streamSocketName(name);
    if (file.empty() || !checkFolder(folder_).empty()) return -1;
    return connectTo(folder_ + "/" + file, deadlineIn(milliseconds(timeoutMs))).release();
}

} // namespace pw::platform
