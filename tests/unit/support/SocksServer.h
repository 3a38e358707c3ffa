#pragma once
// A real SOCKS server on a free loopback port for a test, with its own configuration and log
// in a temporary folder: microsocks for SOCKS5 with a user name and password, Debian's Dante
// (danted) for SOCKS4. Stopped with the object.

#include "ServerExchange.h"
#include "ServerProcess.h"
#include "TempDir.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace pw::test {

class SocksServer {
  public:
    enum class Kind { Microsocks, Dante };

    static std::string Program(Kind kind) {
        for (const char* dir : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/", "/usr/local/sbin/"}) {
            std::string p = std::string(dir) + (kind == Kind::Microsocks ? "microsocks" : "danted");
            if (std::filesystem::exists(p)) return p;
        }
        return {};
    }
    static bool Available(Kind kind) { return !Program(kind).empty(); }

    // microsocks needs both user and password to ask for them; Dante here takes anyone.
    SocksServer(Kind kind, const std::string& user = "", const std::string& pass = "") : kind_(kind) {
        port_ = FreeLoopbackPort();
        log_ = dir_.file("socks.log");
        const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<std::string> args;
        if (kind == Kind::Microsocks) {
            args = {Program(kind), "-i", "127.0.0.1", "-p", std::to_string(port_)};
            if (!user.empty()) args.insert(args.end(), {"-u", user, "-P", pass});
        } else {
            const std::string conf = dir_.file("danted.conf");
            std::ofstream(conf) << "logoutput: " << log_ << "\n"
                                << "internal: 127.0.0.1 port = " << port_ << "\n"
                                << "external: 127.0.0.1\n"
                                << "socksmethod: none\nclientmethod: none\n"
                                << "client pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n log: connect error\n}\n"
                                << "socks pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n command: connect\n"
                                << " log: connect error\n}\n";
            args = {Program(kind), "-f", conf, "-p", dir_.file("danted.pid"), "-N", "1"};
        }
        pid_ = Spawn(args, out);
        ::close(out);
        if (pid_ <= 0) throw std::runtime_error("cannot start " + args[0]);
        // Ready once it accepts a connection.
        for (int i = 0; i < 500 && !Accepts(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~SocksServer() {
        if (pid_ > 0) {
            // Dante's children leave with their parent.
            ::kill(pid_, SIGTERM);
            for (int i = 0; i < 200; ++i) {
                if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    SocksServer(const SocksServer&) = delete;
    SocksServer& operator=(const SocksServer&) = delete;

    int Port() const { return port_; }

    // The server's own log.
    std::string Log() const {
        std::ifstream in(log_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // True once the server's log records a connection to `port` on this machine (within 5 s:
    // Dante writes its log from another process).
    bool LoggedConnectionTo(int port) const {
        const std::string needle = kind_ == Kind::Microsocks ? "connected to 127.0.0.1:" + std::to_string(port)
                                                             : "127.0.0.1." + std::to_string(port);
        for (int i = 0; i < 250; ++i) {
            const std::string log = Log();
            if (log.find(needle) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

  private:
    // Both output streams go to the log: microsocks writes its lines to the error stream.
    static pid_t Spawn(std::vector<std::string> args, int outFd) {
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
        pid_t pid = -1;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }
    bool Accepts() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<unsigned short>(port_));
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        return ok;
    }

    Kind kind_;
    TempDir dir_;
    std::string log_;
    int port_ = 0;
    pid_t pid_ = -1;
};

} // namespace pw::test
