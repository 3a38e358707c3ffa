/*
 * Gives blocking calls with time-outs on top of one non-blocking socket, by waiting in poll().
 * ReadLn and ReadBytes both take from buf_, which Fill tops up, so bytes received beyond one
 * request are kept for the next and the two can be mixed. Connect reaches the server directly or,
 * with a proxy, connects to the proxy and lets SocksHandshake talk through this same object first.
 * One thread owns the client; Abort is the call meant for other threads, which is why fd_ is
 * atomic.
 */
#include "net/TcpClient.h"

#include "net/NetExceptions.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pw {

namespace {

using Clock = std::chrono::steady_clock;

std::string SysReason(int err) {
    return std::strerror(err);
}

// Milliseconds left until `deadline`; -1 stands for "no deadline".
int Remaining(std::optional<Clock::time_point> deadline) {
    if (!deadline) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
    // A passed deadline gives 0, never a negative number, since poll() takes a negative time-out
    // as no limit.
    return left < 0 ? 0 : static_cast<int>(left);
}

std::optional<Clock::time_point> DeadlineAfter(int ms) {
    if (ms < 0) return std::nullopt;
    return Clock::now() + std::chrono::milliseconds(ms);
}

// poll() that survives signals; returns >0 ready, 0 time-out.
int PollFor(int fd, short events, std::optional<Clock::time_point> deadline) {
    for (;;) {
        pollfd p{fd, events, 0};
        // The time left is worked out anew on each pass, so a signal doesn't restart the full
        // wait. A positive result may also mean an error or hang-up on the socket; the caller's
        // next socket call brings that out.
        int r = ::poll(&p, 1, Remaining(deadline));
        if (r >= 0) return r;
        if (errno != EINTR) throw ESocketError("Socket error: " + SysReason(errno));
    }
}

} // namespace

TcpClient::~TcpClient() {
    Disconnect();
}

void TcpClient::Disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Leftover bytes must go with the socket, or they would be read as the start of the next
    // connection's data.
    buf_.clear();
    scanned_ = 0;
}

void TcpClient::Abort() {
    int fd = fd_.load();
    // Shuts the connection down but leaves the descriptor open, so its number can't be reused
    // while the owner still works with it. A waiting poll() wakes, and the read or write after it
    // finds the connection ended.
    if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
}

void TcpClient::Connect(const std::string& host, int port, int timeoutMs, const TProxy& proxy) {
    if (!proxy.Used()) return ConnectDirect(host, port, timeoutMs);
    // Taken before connecting, so both stages share one limit: if reaching the proxy uses 4000 of
    // 10000 ms, the handshake gets the remaining 6000.
    const auto deadline = DeadlineAfter(timeoutMs);
    try {
        ConnectDirect(proxy.Host, proxy.Port, timeoutMs);
    } catch (const ESocketError& e) {
        throw ESocketError("Cannot reach the " + ProxyName(proxy) + ": " + e.what());
    }
    try {
        SocksHandshake(*this, proxy, host, port, Remaining(deadline));
    } catch (...) {
        // The socket to the proxy is open although the server was not reached; without this,
        // Connected() would return true after a failed Connect.
        Disconnect();
        throw;
    }
}

void TcpClient::ConnectDirect(const std::string& host, int port, int timeoutMs) {
    // Also sets fd_ to -1, which the test at the end relies on to tell that no address worked.
    Disconnect();
    if (port < 0 || port > 65535) throw ESocketError("Socket error: invalid port " + std::to_string(port));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int gai = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (gai != 0) throw ESocketError("Host not found: " + host + " (" + ::gai_strerror(gai) + ")");

    auto deadline = DeadlineAfter(timeoutMs);
    std::string lastError = "no address";
    // Tries the addresses in the order given until one connects, all under one deadline. lastError
    // keeps the latest reason for the final message.
    for (addrinfo* a = list; a; a = a->ai_next) {
        int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            lastError = SysReason(errno);
            continue;
        }
        int r = ::connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            int ready = 0;
            try {
                ready = PollFor(fd, POLLOUT, deadline);
            } catch (...) {
                ::close(fd);
                ::freeaddrinfo(list);
                throw;
            }
            // The deadline is shared, so after a time-out there is no time left for further
            // addresses and the loop ends.
            if (ready == 0) {
                ::close(fd);
                lastError = "connect timed out";
                break;
            }
            // Becoming writable only says that the attempt is over; SO_ERROR tells how it ended.
            // The code is put into errno so that the failure branch below serves immediate and
            // delayed errors alike.
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
            r = err == 0 ? 0 : -1;
            errno = err;
        }
        if (r != 0) {
            lastError = SysReason(errno);
            ::close(fd);
            continue;
        }
        // Sends small writes at once instead of holding them back to be merged with later ones.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fd_ = fd;
        break;
    }
    ::freeaddrinfo(list);
    if (fd_ < 0) throw ESocketError("Socket error: " + lastError + " (" + host + ":" + std::to_string(port) + ")");
}

void TcpClient::Write(std::string_view bytes) {
    if (fd_ < 0) throw ESocketError("Not connected.");
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the process. send() may take only part of the bytes, hence
        // the loop.
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // This wait has no time limit; Abort from another thread can end it.
                PollFor(fd_, POLLOUT, std::nullopt);
                continue;
            }
            throw ESocketError("Socket error: " + SysReason(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// True doesn't promise new bytes, so callers must look at buf_ again and loop.
bool TcpClient::Fill(int timeoutMs) {
    if (fd_ < 0) throw ESocketError("Not connected.");
    if (PollFor(fd_, POLLIN, DeadlineAfter(timeoutMs)) == 0) return false;
    char chunk[16384];
    for (;;) {
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n > 0) {
            buf_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
        if (n == 0) throw EConnClosedGracefully("Connection closed gracefully.");
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true; // spurious wake-up; caller re-checks
        throw ESocketError("Socket error: " + SysReason(errno));
    }
}

// The time-out covers the whole line, not each piece. On a time-out the partial line stays in
// buf_, and a later call goes on from scanned_ without searching the same bytes twice.
std::optional<std::string> TcpClient::ReadLn(int timeoutMs) {
    auto deadline = DeadlineAfter(timeoutMs);
    for (;;) {
        std::size_t lf = buf_.find('\n', scanned_);
        if (lf != std::string::npos) {
            // For "ab\r\n" lf is 3 and end is 2: the line is "ab" and four bytes leave the buffer.
            std::size_t end = (lf > 0 && buf_[lf - 1] == '\r') ? lf - 1 : lf;
            std::string line = buf_.substr(0, end);
            buf_.erase(0, lf + 1);
            scanned_ = 0;
            return line;
        }
        scanned_ = buf_.size();
        if (buf_.size() > kMaxLineLength) throw ESocketError("Line too long.");
        try {
            if (!Fill(Remaining(deadline))) return std::nullopt;
        } catch (const EConnClosedGracefully&) {
            // Text left at the end of the stream is handed out once as a line; the buffer is then
            // empty, so the next call throws.
            if (buf_.empty()) throw;
            std::string line;
            line.swap(buf_);
            scanned_ = 0;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        // Without this check, a peer that keeps sending without an LF could hold the call past its
        // deadline, as Fill succeeds whenever data is waiting. A line completed just now is still
        // returned by the next pass.
        if (deadline && Clock::now() >= *deadline && buf_.find('\n', scanned_) == std::string::npos)
            return std::nullopt;
    }
}

std::string TcpClient::ReadBytes(std::size_t n, int idleTimeoutMs) {
    while (buf_.size() < n) {
        if (!Fill(idleTimeoutMs)) throw ESocketError("Read timed out.");
    }
    std::string out = buf_.substr(0, n);
    buf_.erase(0, n);
    // Erasing shifts the remaining bytes, so the old search position no longer fits.
    scanned_ = 0;
    return out;
}

} // namespace pw
