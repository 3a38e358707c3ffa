#include "support/StandInProcess.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pw::test {

StandInProcess::StandInProcess() {
    std::signal(SIGPIPE, SIG_IGN); // a stand-in that died must fail the test, not kill it
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&fa, fromChild[1], STDOUT_FILENO);
    // The child must not keep the parent's ends: holding the write end of its own input, it would
    // never see that input end.
    posix_spawn_file_actions_addclose(&fa, toChild[1]);
    posix_spawn_file_actions_addclose(&fa, fromChild[0]);
    char* argv[] = {const_cast<char*>(PW_IEXPLORE), const_cast<char*>("--control"), nullptr};
    int rc = posix_spawn(&pid_, PW_IEXPLORE, &fa, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("cannot start " PW_IEXPLORE);
    }
    if (!waitFor("ready")) throw std::runtime_error("the stand-in did not come up");
}

StandInProcess::~StandInProcess() {
    if (pid_ > 0) {
        send("quit");
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 250 && !ended; ++i) {
            ended = waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) usleep(20000);
        }
        if (!ended) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
}

void StandInProcess::send(const std::string& line) {
    std::string data = line + "\n";
    std::size_t done = 0;
    // write() may take only part of the line, so the rest is sent in further rounds.
    while (done < data.size()) {
        ssize_t n = write(in_, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// A line that matches is taken out of the buffer, so the same event cannot satisfy two waits.
std::optional<std::string> StandInProcess::waitFor(const std::string& prefix, int timeoutMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        for (auto it = lines_.begin(); it != lines_.end(); ++it) {
            if (it->compare(0, prefix.size(), prefix) == 0) {
                std::string line = *it;
                lines_.erase(it);
                return line;
            }
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{out_, POLLIN, 0};
        // A time-out or an interrupted poll goes back to the deadline check above.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char buf[4096];
        ssize_t n = read(out_, buf, sizeof buf);
        if (n <= 0) return std::nullopt; // the stand-in ended
        partial_.append(buf, static_cast<std::size_t>(n));
        std::size_t nl;
        // One read may bring several lines or half of one; the unfinished tail stays in partial_.
        while ((nl = partial_.find('\n')) != std::string::npos) {
            lines_.push_back(partial_.substr(0, nl));
            partial_.erase(0, nl + 1);
        }
    }
}

Hwnd StandInProcess::open(const std::string& args) {
    send("open " + args);
    auto line = waitFor("opened ");
    if (!line) return 0;
    // The handle is the last word of the line, in hexadecimal.
    auto pos = line->rfind(' ');
    return std::strtoull(line->c_str() + pos + 1, nullptr, 16);
}

} // namespace pw::test
