#pragma once
// Runs the real popwarden-server program for a test: on a free loopback port with the given
// database, and its admin command line. Killed when the object goes.

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pw::test {

// Test executables live in build/tests/, programs in build/bin/.
inline std::string ServerBinary() {
    auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path().parent_path() / "bin" / "popwarden-server").string();
}

// Starts the program with `args`; its standard output goes to `outFd` and its standard error to
// `errFd` when given. -1 on failure.
inline pid_t SpawnProgram(std::vector<std::string> args, int outFd = -1, int errFd = -1) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (errFd >= 0) posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Runs `popwarden-server admin --database FILE args...`; true when it exits with 0.
inline bool RunServerAdmin(const std::string& database, std::vector<std::string> args) {
    args.insert(args.begin(), {ServerBinary(), "admin", "--database", database});
    pid_t p = SpawnProgram(args);
    if (p <= 0) return false;
    int status = 0;
    waitpid(p, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class ServerProcess {
public:
    explicit ServerProcess(const std::string& database, std::vector<std::string> extra = {}) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        std::vector<std::string> args{ServerBinary(), "--port", "0", "--database", database};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = SpawnProgram(args, fds[1]);
        close(fds[1]);
        if (pid_ <= 0) {
            close(fds[0]);
            throw std::runtime_error("cannot start " + args[0]);
        }
        // The server prints "listening on A:N" when it is ready.
        std::string line;
        pollfd p{fds[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
            char buf[256];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        const std::string prefix = "listening on 127.0.0.1:";
        if (line.rfind(prefix, 0) != 0) throw std::runtime_error("server did not start: " + line);
        port_ = static_cast<unsigned short>(std::stoi(line.substr(prefix.size())));
    }
    ~ServerProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Sends the signal and returns the exit status (or -1 when it does not end in 10 s).
    int Signal(int sig) {
        kill(pid_, sig);
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    unsigned short Port() const { return port_; }

private:
    pid_t pid_ = -1;
    unsigned short port_ = 0;
};

} // namespace pw::test
