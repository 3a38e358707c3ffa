// Load generator for server_vs_nginx.sh: keeps C connections busy for D seconds against a
// loopback server, one request per connection, and counts the complete replies.
//
//   pw_server_load --mode popwarden|http --port N --expect BYTES
//                  [--host 127.0.0.1] [--connections C] [--duration S] [--threads T] [--path P]
//
// popwarden: sends "1\r\nRETRIEVE REQUEST\r\n" and reads until the server closes; the reply is
// the body. http: sends an HTTP/1.0 GET (no keep-alive) and reads until the server closes; the
// body is what follows the header. A reply counts when its body has exactly BYTES bytes (and,
// for http, the status is 200); anything else is an error. Prints one key=value line.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Drives many short connections from a few threads and tallies how they end. Each thread runs one
// TLoop, an epoll loop over a fixed set of slots. A slot goes through Open, then OnEvent, which
// sends the request and reads the reply, and ends in Finish or Fail; Finish opens the next
// connection at once, while a failed connect waits in idle_. The loops share nothing that changes
// but the atomic counters, and main prints those after joining all threads.
enum class EMode { Popwarden, Http };

// Port 0 and Expect -1 mean "not given"; ParseOptions refuses both, so the loops see real values.
struct TOptions {
    EMode Mode = EMode::Popwarden;
    std::string Host = "127.0.0.1";
    int Port = 0;
    long long Expect = -1;
    int Connections = 50;
    double Duration = 5;
    int Threads = 1;
    std::string Path = "/retrieve.txt";
};

// Atomic because every loop adds to the same object. Done and Bytes grow only for replies that
// pass the size check, and Bytes leaves out the http header. Failures while sending the request
// land in ConnectErrors too.
struct TCounters {
    std::atomic<long long> Done{0};
    std::atomic<long long> Bytes{0};
    std::atomic<long long> ConnectErrors{0};
    std::atomic<long long> ReadErrors{0};
    std::atomic<long long> BadReplies{0};
};

// The stored reply header of an http request never needs more than this.
constexpr std::size_t MaxHeader = 16384;

// State of one slot, reset as a whole by Open. RequestSent lets a partial send resume where it
// stopped. Header stays empty unless an http header arrives in pieces. The body is only counted,
// never kept.
struct TConnection {
    int Fd = -1;
    bool Sent = false;
    std::size_t RequestSent = 0;
    bool InBody = false;
    std::string Header;
    long long Body = 0;
};

// Used by one thread only, so its own members need no lock. Options and counters are held by
// reference and must outlive the loop; the address is copied.
class TLoop {
  public:
    TLoop(const TOptions& options, const sockaddr_storage& address, socklen_t addressLength, int connections,
          TCounters& counters)
        : options_(options), address_(address), addressLength_(addressLength), connections_(connections),
          counters_(counters), buffer_(256 * 1024) {
        // The request is the same for every connection, so it is built once and sent from here by
        // all slots.
        if (options.Mode == EMode::Popwarden) {
            request_ = "1\r\nRETRIEVE REQUEST\r\n";
        } else {
            request_ = "GET " + options.Path + " HTTP/1.0\r\nHost: x\r\n\r\n";
        }
    }

    void Run(Clock::time_point deadline) {
        epoll_ = epoll_create1(EPOLL_CLOEXEC);
        if (epoll_ < 0) {
            std::perror("epoll_create1");
            std::exit(1);
        }
        // Sized once and never grown afterwards, so references to slots stay valid while Open and
        // Finish run.
        slots_.resize(static_cast<std::size_t>(connections_));
        for (std::size_t i = 0; i < slots_.size(); ++i)
            Open(i);
        // One entry per slot, so a single wait can report every connection.
        std::vector<epoll_event> events(slots_.size());
        while (true) {
            auto now = Clock::now();
            if (now >= deadline) break;
            if (!idle_.empty() && now >= retryAt_) {
                // The list is moved out first because Open puts a slot back into idle_ when it
                // fails again, which would upset a loop over idle_ itself.
                auto idle = std::move(idle_);
                idle_.clear();
                for (auto i : idle)
                    Open(i);
                // Failed slots are retried together, at most once in 10 ms.
                retryAt_ = now + std::chrono::milliseconds(10);
            }
            // The cast drops the fraction, so the wait below adds 1: with 0.4 ms left the timeout
            // is 1 ms, not 0, and the last millisecond is not spent spinning. With idle slots the
            // wait is capped at 11 ms, so that a retry comes round even when no socket stirs.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
            if (!idle_.empty()) left = std::min<long long>(left, 10);
            int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), static_cast<int>(left) + 1);
            if (n < 0) {
                if (errno == EINTR) continue;
                std::perror("epoll_wait");
                break;
            }
            // Events carry the slot index, not the descriptor. A descriptor appears at most once
            // per wait, so a slot that is reopened during this pass has no old event left further
            // on in the batch.
            for (int k = 0; k < n; ++k)
                OnEvent(events[static_cast<std::size_t>(k)].data.u64, events[static_cast<std::size_t>(k)].events,
                        deadline);
        }
        // Replies still under way when the time is up count neither way.
        for (auto& c : slots_)
            if (c.Fd >= 0) close(c.Fd);
        close(epoll_);
    }

  private:
    void Open(std::size_t i) {
        TConnection& c = slots_[i];
        // Clears the offsets, flags and byte count of the slot's previous connection; a leftover
        // RequestSent would cut the next request short.
        c = TConnection{};
        c.Fd = socket(address_.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (c.Fd < 0) {
            ++counters_.ConnectErrors;
            idle_.push_back(i);
            return;
        }
        // Turns off Nagle's delay, so the small request leaves at once and does not distort the
        // rate.
        int one = 1;
        setsockopt(c.Fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // On a non-blocking socket EINPROGRESS is the normal answer; the real outcome shows up
        // later, in OnEvent.
        if (connect(c.Fd, reinterpret_cast<const sockaddr*>(&address_), addressLength_) < 0 && errno != EINPROGRESS) {
            ++counters_.ConnectErrors;
            close(c.Fd);
            c.Fd = -1;
            // Out of ports or refused: try again a little later rather than spin on the error.
            idle_.push_back(i);
            return;
        }
        epoll_event ev{};
        // The socket becomes writable when the connect has finished, which is the signal to send.
        ev.events = EPOLLOUT | EPOLLIN;
        ev.data.u64 = i;
        epoll_ctl(epoll_, EPOLL_CTL_ADD, c.Fd, &ev);
    }

    // Closes slot i; a reply counts when `ok`. The slot starts the next request while time is left.
    void Finish(std::size_t i, bool ok, Clock::time_point deadline) {
        TConnection& c = slots_[i];
        if (ok) {
            ++counters_.Done;
            counters_.Bytes += c.Body;
        }
        // Closing the only descriptor of the socket also takes it out of the epoll set.
        close(c.Fd);
        c.Fd = -1;
        // Open resets the slot, so the body size had to be added above. After the deadline the
        // slot stays at Fd -1, which Run's cleanup skips.
        if (Clock::now() < deadline) Open(i);
    }

    // Works in two stages, sending until Sent is set and then reading. The first call that
    // completes the request goes straight on to read. Every path that closes the connection
    // returns at once, since the slot may by then hold a new one.
    void OnEvent(std::uint64_t i, std::uint32_t events, Clock::time_point deadline) {
        TConnection& c = slots_[i];
        if (c.Fd < 0) return;
        if (!c.Sent) {
            // EPOLLERR and EPOLLHUP come without being asked for; a refused connect arrives that
            // way.
            if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) return;
            int err = 0;
            socklen_t len = sizeof err;
            // Fetches the result of the connect: 0 means connected, otherwise it is the error
            // number.
            getsockopt(c.Fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err != 0) return Fail(i, counters_.ConnectErrors, deadline);
            while (c.RequestSent < request_.size()) {
                // MSG_NOSIGNAL turns a write to a closed connection into an error return;
                // otherwise SIGPIPE would end the process.
                ssize_t n = send(c.Fd, request_.data() + c.RequestSent, request_.size() - c.RequestSent, MSG_NOSIGNAL);
                if (n < 0) {
                    // The socket buffer is full: RequestSent keeps the position and the next
                    // EPOLLOUT resumes there.
                    if (errno == EAGAIN) return;
                    return Fail(i, counters_.ConnectErrors, deadline);
                }
                c.RequestSent += static_cast<std::size_t>(n);
            }
            c.Sent = true;
            // Stops watching for writability. Epoll is level-triggered here, so an idle writable
            // socket would otherwise wake every wait.
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.u64 = i;
            epoll_ctl(epoll_, EPOLL_CTL_MOD, c.Fd, &ev);
        }
        while (true) {
            ssize_t n = recv(c.Fd, buffer_.data(), buffer_.size(), 0);
            if (n < 0) {
                // Nothing more for now; the next event continues with the same state.
                if (errno == EAGAIN || errno == EINTR) return;
                return Fail(i, counters_.ReadErrors, deadline);
            }
            // The server's close marks the end of the reply, so only now can its size be judged.
            if (n == 0) return Complete(i, deadline);
            if (!Consume(c, std::string_view(buffer_.data(), static_cast<std::size_t>(n))))
                return Fail(i, counters_.BadReplies, deadline);
            // A short read means the socket is empty for now; save the extra call.
            if (static_cast<std::size_t>(n) < buffer_.size()) return;
        }
    }

    // Takes in one chunk and returns false when the reply is already known to be bad. Before the
    // http header is complete, chunks gather in Header; from then on only their sizes are added
    // up.
    bool Consume(TConnection& c, std::string_view data) {
        if (options_.Mode == EMode::Popwarden || c.InBody) {
            c.Body += static_cast<long long>(data.size());
            return true;
        }
        // The header nearly always comes whole in the first read: parse it in place then.
        std::string_view text = data;
        if (!c.Header.empty()) {
            c.Header.append(data);
            text = c.Header;
        }
        auto end = text.find("\r\n\r\n");
        if (end == std::string_view::npos) {
            // Only the first piece is stored here; later ones were appended above. The limit stops
            // a reply whose header never ends.
            if (c.Header.empty()) c.Header.assign(data);
            return c.Header.size() <= MaxHeader;
        }
        std::string_view status = text.substr(0, text.find("\r\n"));
        // In "HTTP/1.1 200 OK" the code sits at offset 9, after eight characters and a space. The
        // length check must come before substr, which throws if the offset lies past the end.
        if (!status.starts_with("HTTP/1.") || status.size() < 12 || status.substr(9, 3) != "200") return false;
        c.InBody = true;
        // Bytes that came behind the header belong to the body: 150 bytes with the blank line
        // found at 100 leave 150 - 104 = 46. This must precede the clear below, as text may point
        // into Header.
        c.Body = static_cast<long long>(text.size() - (end + 4));
        c.Header.clear();
        return true;
    }

    // An http connection closed before its header ended has InBody false and so counts as bad,
    // even if no body was expected.
    void Complete(std::size_t i, Clock::time_point deadline) {
        const TConnection& c = slots_[i];
        if ((options_.Mode == EMode::Popwarden || c.InBody) && c.Body == options_.Expect) return Finish(i, true, deadline);
        Fail(i, counters_.BadReplies, deadline);
    }

    // The counter passed in also picks the path, by its address. Connect errors park the slot in
    // idle_ for the timed retry; the rest go through Finish, which opens a new connection at once.
    void Fail(std::size_t i, std::atomic<long long>& counter, Clock::time_point deadline) {
        ++counter;
        if (&counter != &counters_.ConnectErrors) return Finish(i, false, deadline);
        close(slots_[i].Fd);
        slots_[i].Fd = -1;
        idle_.push_back(i);
    }

    const TOptions& options_;
    sockaddr_storage address_;
    socklen_t addressLength_;
    int connections_;
    TCounters& counters_;
    std::vector<char> buffer_;
    std::string request_;
    std::vector<TConnection> slots_;
    std::vector<std::size_t> idle_;
    // Starts at the clock's epoch, so the first retry has no delay of its own.
    Clock::time_point retryAt_{};
    int epoll_ = -1;
};

// Exits with 2, which scripts can tell from the 1 main returns when no reply was good.
[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr,
                 "%s\nusage: pw_server_load --mode popwarden|http --port N --expect BYTES [--host 127.0.0.1]\n"
                 "                      [--connections C] [--duration S] [--threads T] [--path /retrieve.txt]\n",
                 why);
    std::exit(2);
}

// Accepts a decimal number only if it fills the whole argument: "12x" stops at the x and is
// refused, and an empty string leaves end at s. errno is cleared first because strtoll sets it on
// overflow but never resets it.
long long Number(const char* s, long long min, long long max, const char* what) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    if (errno != 0 || end == s || *end != '\0' || v < min || v > max) Usage(what);
    return v;
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions o;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        // Every option takes a value, so arguments are read in pairs.
        if (i + 1 >= argc) Usage("missing value");
        const char* v = argv[++i];
        if (a == "--mode") {
            if (std::string_view(v) == "popwarden")
                o.Mode = EMode::Popwarden;
            else if (std::string_view(v) == "http")
                o.Mode = EMode::Http;
            else
                Usage("--mode is popwarden or http");
        } else if (a == "--host") {
            o.Host = v;
        } else if (a == "--port") {
            o.Port = static_cast<int>(Number(v, 1, 65535, "bad --port"));
        } else if (a == "--expect") {
            o.Expect = Number(v, 0, 1LL << 40, "bad --expect");
        } else if (a == "--connections") {
            o.Connections = static_cast<int>(Number(v, 1, 10000, "--connections is 1..10000"));
        } else if (a == "--duration") {
            o.Duration = static_cast<double>(Number(v, 1, 600, "--duration is 1..600 seconds"));
        } else if (a == "--threads") {
            o.Threads = static_cast<int>(Number(v, 1, 64, "--threads is 1..64"));
        } else if (a == "--path") {
            o.Path = v;
            // The path goes into the request line as it stands, where a space or line break would
            // end it early.
            if (o.Path.empty() || o.Path[0] != '/' || o.Path.find_first_of(" \r\n") != std::string::npos)
                Usage("bad --path");
        } else {
            Usage("unknown option");
        }
    }
    if (o.Port == 0) Usage("--port is required");
    if (o.Expect < 0) Usage("--expect is required");
    // Gives each loop at least one slot, since epoll_wait rejects an empty event array: 3
    // connections with 8 threads run on 3 threads.
    if (o.Threads > o.Connections) o.Threads = o.Connections;
    return o;
}

// Loopback only: this tool must not be pointed at someone else's server.
bool LoopbackAddress(const TOptions& o, sockaddr_storage& address, socklen_t& length) {
    address = {};
    // The prefix is only a first filter. inet_pton then wants four full numbers, so "127.1" is
    // refused, and "localhost" is mapped here without a name lookup.
    if (o.Host == "localhost" || o.Host == "127.0.0.1" || o.Host.starts_with("127.")) {
        auto* a = reinterpret_cast<sockaddr_in*>(&address);
        a->sin_family = AF_INET;
        a->sin_port = htons(static_cast<std::uint16_t>(o.Port));
        if (inet_pton(AF_INET, o.Host == "localhost" ? "127.0.0.1" : o.Host.c_str(), &a->sin_addr) != 1) return false;
        length = sizeof(sockaddr_in);
        return (ntohl(a->sin_addr.s_addr) >> 24) == 127;
    }
    // Only this spelling of the IPv6 loopback address is accepted.
    if (o.Host == "::1") {
        auto* a = reinterpret_cast<sockaddr_in6*>(&address);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(static_cast<std::uint16_t>(o.Port));
        a->sin6_addr = in6addr_loopback;
        length = sizeof(sockaddr_in6);
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    TOptions o = ParseOptions(argc, argv);
    sockaddr_storage address{};
    socklen_t length = 0;
    if (!LoopbackAddress(o, address, length)) Usage("--host must be a loopback address");

    TCounters counters;
    // All loops are in place before the first thread starts, because the threads hold references
    // to the elements and a growing vector would move them.
    std::vector<TLoop> loops;
    loops.reserve(static_cast<std::size_t>(o.Threads));
    for (int t = 0; t < o.Threads; ++t) {
        // The remainder goes to the first threads: 50 connections on 4 threads give 13, 13, 12 and
        // 12.
        int share = o.Connections / o.Threads + (t < o.Connections % o.Threads ? 1 : 0);
        loops.emplace_back(o, address, length, share, counters);
    }
    auto start = Clock::now();
    auto deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.Duration));
    std::vector<std::thread> threads;
    for (auto& loop : loops)
        threads.emplace_back([&loop, deadline] { loop.Run(deadline); });
    for (auto& t : threads)
        t.join();
    // The rates use the time really elapsed, including the wait for the last loop to stop.
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    long long errors = counters.ConnectErrors + counters.ReadErrors + counters.BadReplies;
    std::printf("mode=%s connections=%d seconds=%.2f requests=%lld rps=%.1f MBps=%.1f errors=%lld "
                "connect_errors=%lld read_errors=%lld bad_replies=%lld\n",
                o.Mode == EMode::Popwarden ? "popwarden" : "http", o.Connections, seconds, counters.Done.load(),
                static_cast<double>(counters.Done) / seconds, static_cast<double>(counters.Bytes) / seconds / 1e6,
                errors, counters.ConnectErrors.load(), counters.ReadErrors.load(), counters.BadReplies.load());
    // Errors alone do not fail the run; it fails only when not a single reply was good.
    return counters.Done > 0 ? 0 : 1;
}
