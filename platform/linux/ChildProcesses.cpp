/*
 * Starts child programs with posix_spawnp, kills them and reaps them. A successful spawn records
 * the pid in a shared map together with a pid descriptor, then starts a detached thread that
 * blocks in waitpid. That thread erases the entry and wakes waiters, so an entry stands for a
 * child whose end has not been recorded yet, and kill and running go by that. Map, mutex and
 * condition variable sit in one State held through a shared_ptr, which lets a reaper thread
 * outlive the ChildProcesses object.
 */
#include "platform/linux/ChildProcesses.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pw::platform::linux_backend {

namespace {

// The descriptor keeps naming this one process even after its pid number is reused. A result of
// -1, from a failed call or headers without it, makes signalChild fall back to the plain pid.
int openPidDescriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

int signalChild(pid_t pid, int pidfd) {
#ifdef SYS_pidfd_send_signal
    if (pidfd >= 0) return int(::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0));
#else
    (void)pidfd;
#endif
    return ::kill(pid, SIGKILL);
}

std::string envName(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        bool replaced = false;
        for (const auto& x : extra)
            replaced = replaced || envName(x) == envName(entry);
        // An inherited entry is dropped when an extra one has the same name: PATH=/a with an extra
        // PATH=/b leaves just PATH=/b.
        if (!replaced) env.push_back(std::move(entry));
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The result borrows the strings' buffers, so they must stay alive and unchanged while it is in
// use. The closing nullptr marks the end of the array for the exec call.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (auto& s : strings)
        out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

} // namespace

ChildProcesses::ChildProcesses() : state_(std::make_shared<State>()) {}

// Reaper threads hold the state themselves and finish when their child ends.
ChildProcesses::~ChildProcesses() = default;

std::optional<ProcessId> ChildProcesses::spawn(const std::vector<std::string>& argv,
                                               const std::vector<std::string>& extraEnv) {
    if (argv.empty() || argv[0].empty()) return std::nullopt;
    std::vector<std::string> args = argv;
    std::vector<std::string> env = childEnvironment(extraEnv);
    auto argp = pointers(args);
    auto envp = pointers(env);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (posix_spawn_file_actions_init(&actions) != 0) return std::nullopt;
    if (posix_spawnattr_init(&attr) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::nullopt;
    }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    // Blocked and ignored signals are inherited across exec, so both are reset here. The
    // attributes count only through the flags set below.
    sigset_t noSignals, defaults;
    sigemptyset(&noSignals);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigmask(&attr, &noSignals);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argp[0], &actions, &attr, argp.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0 || pid <= 0) return std::nullopt;

    const int pidfd = openPidDescriptor(pid);
    {
        std::lock_guard lock(state_->mutex);
        // Recorded before the reaper starts; otherwise a child that ends at once could be reaped
        // first and its entry would stay behind.
        state_->live[ProcessId(pid)] = pidfd;
    }
    try {
        std::thread([state = state_, pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            std::lock_guard lock(state->mutex);
            auto it = state->live.find(ProcessId(pid));
            if (it != state->live.end()) {
                // Closed under the mutex, so kill cannot signal through a descriptor number that
                // has been closed or reused.
                if (it->second >= 0) ::close(it->second);
                state->live.erase(it);
            }
            state->reaped.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        // No reaper: the child still runs and stays known; it becomes a zombie when it ends.
    }
    return ProcessId(pid);
}

bool ChildProcesses::kill(ProcessId pid, std::uint32_t timeoutMs) {
    std::unique_lock lock(state_->mutex);
    auto it = state_->live.find(pid);
    if (it == state_->live.end()) return false;
    // ESRCH means the child is gone already, perhaps with its entry still waiting to be erased.
    if (signalChild(pid_t(pid), it->second) != 0 && errno != ESRCH) return false;
    // The wait releases the mutex, which the reaper needs to erase the entry. A timeout still
    // returns true.
    state_->reaped.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state_->live.count(pid) == 0; });
    return true;
}

bool ChildProcesses::running(ProcessId pid) {
    std::lock_guard lock(state_->mutex);
    return state_->live.count(pid) != 0;
}

} // namespace pw::platform::linux_backend
