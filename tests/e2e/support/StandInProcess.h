#pragma once
// The browser stand-in started in control mode, driven over its standard input and
// followed through the event lines it prints.

#include "platform/Types.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <sys/types.h>
#include <thread>

namespace pw::test {

class StandInProcess {
  public:
    StandInProcess(); // throws std::runtime_error when the stand-in does not come up
    ~StandInProcess();
    StandInProcess(const StandInProcess&) = delete;
    StandInProcess& operator=(const StandInProcess&) = delete;

    void send(const std::string& line);
    // The first line (buffered or new) that begins with `prefix`; other lines stay buffered.
    std::optional<std::string> waitFor(const std::string& prefix, int timeoutMs = 15000);
    // Sends "open <args>" and returns the new window's handle, 0 on failure.
    Hwnd open(const std::string& args);
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1;
    std::string partial_;
    std::deque<std::string> lines_;
};

// Polls `condition` until it holds or `timeoutMs` has passed; the result of the last try.
template <class F> bool waitUntil(F condition, int timeoutMs = 15000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace pw::test
