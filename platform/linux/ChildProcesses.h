#pragma once
// Processes this program starts: spawned without a shell, reaped in the background so no
// zombies pile up, and ended only while they are still ours (a pid descriptor guards against
// a reused process id).

#include "platform/Types.h"

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pw::platform::linux_backend {

class ChildProcesses {
  public:
    ChildProcesses();
    ~ChildProcesses();
    ChildProcesses(const ChildProcesses&) = delete;
    ChildProcesses& operator=(const ChildProcesses&) = delete;

    // argv[0] is the program (searched in PATH when it has no slash). `extraEnv` entries
    // ("NAME=value") replace or extend this process's environment. The child gets a process
    // group of its own, default signal handling and no descriptors beyond 0, 1 and 2.
    // nullopt when it cannot be started.
    std::optional<ProcessId> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv);

    // SIGKILL to a child of ours that has not been reaped yet, then waits (up to timeoutMs)
    // until it is. False when the process is not a running child of ours.
    bool kill(ProcessId pid, std::uint32_t timeoutMs = 5000);

    // True while the child has not ended.
    bool running(ProcessId pid);

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable reaped;
        std::map<ProcessId, int> live; // pid -> pid descriptor (-1 when the kernel has none)
    };
    std::shared_ptr<State> state_;
};

} // namespace pw::platform::linux_backend
