#include "bridge/host/BridgeHost.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pw::bridge_host {

namespace wire = platform::bridge;
using nlohmann::json;

namespace {

constexpr std::size_t kReadChunk = 65536;

void Log(const char* what) {
    // The browser keeps a host's standard error in its own log.
    std::fprintf(stderr, "popwarden-bridge: %s\n", what);
}

} // namespace

TBridgeHost::TBridgeHost(int browserIn, int browserOut, std::function<int()> connectProgram)
    : in_(browserIn), out_(browserOut), connect_(std::move(connectProgram)), nextAttempt_(Clock::now()) {}

TBridgeHost::~TBridgeHost() {
    if (program_ >= 0) ::close(program_);
}

void TBridgeHost::tell(bool program) {
    if (told_ == program) return;
    told_ = program;
    toBrowser_ += wire::FrameBridgeMessage(wire::DumpBridgeMessage(json{{"type", "status"}, {"program", program}}));
}

void TBridgeHost::tryConnect() {
    program_ = connect_();
    if (program_ < 0) {
        nextAttempt_ = Clock::now() + std::chrono::milliseconds(kRetryMs);
        tell(false);
        return;
    }
    programFrames_ = {};
    toProgram_.clear();
    tell(true);
}

void TBridgeHost::programGone() {
    ::close(program_);
    program_ = -1;
    toProgram_.clear();
    programFrames_ = {};
    // At once: a program that restarted is there again; else every kRetryMs from now.
    nextAttempt_ = Clock::now();
    tell(false);
}

bool TBridgeHost::readBrowser() {
    char buffer[kReadChunk];
    const ssize_t n = ::read(in_, buffer, sizeof buffer);
    if (n == 0) return false;
    if (n < 0) return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
    browserFrames_.Feed(buffer, std::size_t(n));
    while (auto frame = browserFrames_.Next()) {
        if (frame->TooLarge)
            toBrowser_ += wire::FrameBridgeMessage(wire::BridgeErrorMessage("message too large"));
        else
            fromBrowser(frame->Text);
    }
    return true;
}

void TBridgeHost::fromBrowser(const std::string& text) {
    wire::TBridgeMessage parsed = wire::ParseBridgeMessage(text);
    if (!parsed.Message) {
        toBrowser_ += wire::FrameBridgeMessage(wire::BridgeErrorMessage(parsed.Error));
        return;
    }
    // Without a program there is no one to tell: the extension sends everything again once
    // the status says there is.
    if (program_ < 0) return;
    json& m = *parsed.Message;
    if (m["type"] == "hello") m["host"] = json{{"pid", std::int64_t(::getpid())}};
    const std::string out = wire::DumpBridgeMessage(m);
    // Cut strings and U+FFFD never make a message longer than a frame may be, save in one
    // made of bad bytes alone; such a one is refused here rather than break the program's wire.
    if (out.size() > wire::kMaxBridgeMessageBytes) {
        toBrowser_ += wire::FrameBridgeMessage(wire::BridgeErrorMessage("message too large"));
        return;
    }
    toProgram_ += wire::FrameBridgeMessage(out);
}

bool TBridgeHost::writeBrowser() {
    while (!toBrowser_.empty()) {
        const ssize_t n = ::write(out_, toBrowser_.data(), toBrowser_.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        toBrowser_.erase(0, std::size_t(n));
    }
    return true;
}

void TBridgeHost::readProgram() {
    char buffer[kReadChunk];
    const ssize_t n = ::recv(program_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        programGone();
        return;
    }
    programFrames_.Feed(buffer, std::size_t(n));
    while (auto frame = programFrames_.Next()) {
        // The browser ends a host that sends it more than 1 MiB at once.
        if (frame->TooLarge)
            Log("a message from the program was too large and was dropped");
        else
            toBrowser_ += wire::FrameBridgeMessage(frame->Text);
    }
}

void TBridgeHost::writeProgram() {
    while (!toProgram_.empty()) {
        const ssize_t n = ::send(program_, toProgram_.data(), toProgram_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) programGone();
            return;
        }
        toProgram_.erase(0, std::size_t(n));
    }
}

int TBridgeHost::Run() {
    for (;;) {
        if (program_ < 0 && Clock::now() >= nextAttempt_) tryConnect();
        if (!writeBrowser()) return 0; // the browser stopped reading: it is done with us
        if (program_ >= 0) writeProgram();

        pollfd fds[3] = {};
        const bool roomBrowser = toBrowser_.size() < kMaxPendingBytes;
        // A side is not read while the other has too much waiting (left out of the poll: a
        // hang-up would be reported even with no events asked).
        fds[0] = {roomBrowser && toProgram_.size() < kMaxPendingBytes ? in_ : -1, POLLIN, 0};
        fds[1] = {toBrowser_.empty() ? -1 : out_, POLLOUT, 0};
        const short programEvents = short((roomBrowser ? POLLIN : 0) | (toProgram_.empty() ? 0 : POLLOUT));
        fds[2] = {programEvents ? program_ : -1, programEvents, 0};
        int timeout = -1;
        if (program_ < 0) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextAttempt_ - Clock::now());
            timeout = int(std::clamp<std::int64_t>(wait.count() + 1, 0, kRetryMs));
        }
        if (::poll(fds, 3, timeout) < 0) {
            if (errno == EINTR) continue;
            Log("poll failed");
            return 1;
        }
        if (fds[1].revents & (POLLERR | POLLNVAL)) return 0;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            if (!readBrowser()) {
                // The browser is done; what it said last still goes to the program if it can.
                if (program_ >= 0) writeProgram();
                writeBrowser();
                return 0;
            }
        }
        if (fds[0].revents & POLLNVAL) return 1;
        if (program_ >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) readProgram();
        if (program_ >= 0 && (fds[2].revents & POLLOUT)) writeProgram();
    }
}

} // namespace pw::bridge_host
