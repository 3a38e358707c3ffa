/*
 * Lets a test run the client's network code against a real loopback socket while the test thread
 * plays the main window. The server thread reads a request, records it and sends the next canned
 * reply. When the client's worker needs the window through call(), it queues a task and blocks
 * until the test thread runs ProcessMessages, so a test has to keep pumping while a request is
 * under way. NetFixture wires settings, blacklists and fakes into one context; the port has to be
 * set with UseServer before a request can reach the server.
 */
#pragma once
// Test stand-ins for the server client: a loopback server that plays canned replies, and
// fakes of the main window's ports (main-thread call queue, status bar, tray, notices,
// message boxes), recording what the client did.

#include "TempDir.h"
#include "core/BlexItems.h"
#include "core/Ports.h"
#include "core/Settings.h"
#include "net/ClientContext.h"
#include "base/SafeFile.h"
#include "net/ConnectionThread.h"
#include "net/Wire.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimRegistry.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pw::test {

// A stream reply carrying `body` under `fileName`.
inline std::string Stream(const std::string& fileName, const std::string& body) {
    // The length goes out as 4 bytes, highest first: a body of 300 bytes gives 0, 0, 1, 44, as 300
    // = 256 + 44.
    auto n = static_cast<std::uint32_t>(body.size());
    std::string len{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return std::string(kStreamMarker) + "\r\n" + fileName + "\r\n" + len + body;
}

// An archive of the entries, made in `dir`.
inline std::string Zip(const TempDir& dir, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string path = dir.file("made.zip");
    std::filesystem::remove(path);
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    for (const auto& [name, data] : entries) {
        // The 0 leaves the buffer with the caller. libzip reads it in zip_close, so the entries
        // must stay alive until then.
        zip_source_t* s = zip_source_buffer(z, data.data(), data.size(), 0);
        zip_file_add(z, name.c_str(), s, ZIP_FL_ENC_RAW);
    }
    zip_close(z);
    return *ReadFileBytes(path);
}

// One scripted exchange: the bytes sent once the request has arrived, then how long the
// connection stays open before the server closes it.
struct ScriptedReply {
    std::string Bytes;
    int HoldMs = 0;
};

// Accepts one connection per reply, in order, on 127.0.0.1 and an ephemeral port; records
// every framed request it received.
class ScriptedServer {
  public:
    explicit ScriptedServer(std::vector<ScriptedReply> replies) : replies_(std::move(replies)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        // Port 0 made the kernel pick a free port; getsockname tells which.
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // Started last, in the body, because Serve uses the listening socket and members declared
        // after thread_.
        thread_ = std::thread([this] { Serve(); });
    }
    ~ScriptedServer() {
        // The thread polls fd_ and looks at stop_ between waits, so the flag comes first, then the
        // join, and the socket is closed once the thread no longer uses it.
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    int port() const { return port_; }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

    // A port on which nothing listens.
    static int ClosedPort() {
        // Binds to get a free port number and closes without ever listening, so a connection there
        // is refused.
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        ::close(fd);
        return ntohs(a.sin_port);
    }

  private:
    bool WaitReadable(int fd, int ms) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, ms) > 0;
    }

    // Reads the count line and that many lines (or gives up after a second of silence).
    std::string ReadRequest(int c) {
        std::string got;
        // Checked again from the start after each chunk, since TCP may split a request anywhere.
        // "2\r\nA\r\nB\r\n" is complete at the third line end; a first line that is no number
        // counts as 0 and ends the request there.
        auto complete = [&] {
            auto first = got.find("\r\n");
            if (first == std::string::npos) return false;
            long count = std::strtol(got.substr(0, first).c_str(), nullptr, 10);
            std::size_t at = first + 2;
            for (long i = 0; i < count; ++i) {
                auto next = got.find("\r\n", at);
                if (next == std::string::npos) return false;
                at = next + 2;
            }
            return true;
        };
        while (!complete() && WaitReadable(c, 1000)) {
            char buf[4096];
            ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    void Serve() {
        for (const auto& reply : replies_) {
            int c = -1;
            while (!stop_ && c < 0) {
                if (WaitReadable(fd_, 20)) c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            }
            if (c < 0) return;
            std::string request = ReadRequest(c);
            {
                // Recorded before the reply goes out, so a test whose client has the reply finds
                // the request in requests().
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            std::size_t sent = 0;
            while (sent < reply.Bytes.size()) {
                // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
                // client that has hung up into an error return; a SIGPIPE would end the test
                // process.
                ssize_t n = ::send(c, reply.Bytes.data() + sent, reply.Bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(reply.HoldMs);
            while (!stop_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ::close(c);
        }
    }

    std::vector<ScriptedReply> replies_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

struct RecordedNotice {
    std::string Title, Text;
    NoticeIcon Icon;
    bool operator==(const RecordedNotice&) const = default;
};

// The main window as the server client sees it. Calls from the worker wait in a queue until
// the test's main thread processes messages, as the real event loop would run them.
class FakeMainWindow : public MainThread, public ClientWindow, public Notices, public Dialogs, public InputDialog {
  public:
    // Must be built on the thread that will pump messages, as this id decides which calls run
    // directly.
    FakeMainWindow() : mainId_(std::this_thread::get_id()) {}

    void call(const std::function<void()>& fn) override {
        if (std::this_thread::get_id() == mainId_) return fn();
        // The task lives on the worker's stack and the queue holds just a pointer. That works
        // because this call does not return before Done is set. A callback's exception is carried
        // over and thrown again here, in the thread that asked.
        Task task{&fn, false, nullptr};
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(&task);
        }
        std::unique_lock lock(mutex_);
        // Done is tested under the lock, so a task finished before the wait began is not missed.
        cv_.wait(lock, [&] { return task.Done; });
        if (task.Error) std::rethrow_exception(task.Error);
    }

    void ProcessMessages() override {
        for (;;) {
            Task* task = nullptr;
            {
                // The lock is dropped before the task runs, so that a task can pump messages
                // itself and workers can queue more meanwhile.
                std::lock_guard lock(mutex_);
                if (queue_.empty()) break;
                task = queue_.front();
                queue_.pop_front();
            }
            std::exception_ptr error;
            try {
                (*task->Fn)();
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard lock(mutex_);
                task->Error = error;
                // Once the lock is released after this, the worker may return and its task be
                // gone, so task must not be used below.
                task->Done = true;
            }
            cv_.notify_all();
        }
        if (OnProcessMessages) OnProcessMessages();
    }

    // Processes messages until no request runs (fails the test after `ms`).
    bool PumpUntilIdle(int ms = 10000) {
        // Has to pump while waiting, because the worker may be blocked in call(). On timeout it
        // returns false and reports nothing itself, so the test has to check the result.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (ConnectionThread) {
            if (std::chrono::steady_clock::now() > until) return false;
            ProcessMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    void SetStatusText(const std::string& text) override { Status.push_back(text); }
    void SetTrayAnimationImages(TTrayImages images) override {
        Tray.push_back(images == TTrayImages::imglstSend ? "send" : "receive");
    }
    void SetTrayAnimation(bool on) override {
        Tray.push_back(on ? "on" : "off");
        Animating = on;
    }
    void RefreshListPage() override { ++Refreshes; }

    void ShowNotice(const std::string& title, const std::string& text, NoticeIcon icon, bool smart) override {
        EXPECT_FALSE(smart);
        Shown.push_back({title, text, icon});
    }

    MsgResult messageBox(const std::string& text, const std::string& caption, MsgIcon, MsgButtons) override {
        Boxes.push_back(caption + ": " + text);
        // Answers are used up in order; with none left the box returns Ok.
        if (Answers.empty()) return MsgResult::Ok;
        MsgResult r = Answers.front();
        Answers.pop_front();
        return r;
    }

    bool InputQuery(const std::string&, const std::string&, std::string& value) override {
        // Without NewUsername the query acts as cancelled and leaves value alone. A set name
        // answers each query, as it is not used up.
        if (!NewUsername) return false;
        value = *NewUsername;
        return true;
    }

    // These records have no lock, so a worker must reach them through call().
    std::vector<std::string> Status;
    std::vector<std::string> Tray;
    bool Animating = false;
    int Refreshes = 0;
    std::vector<RecordedNotice> Shown;
    std::vector<std::string> Boxes;
    std::deque<MsgResult> Answers;
    std::optional<std::string> NewUsername;
    std::function<void()> OnProcessMessages;

  private:
    struct Task {
        const std::function<void()>* Fn;
        bool Done = false;
        std::exception_ptr Error;
    };
    std::thread::id mainId_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Task*> queue_;
};

// A client context on fakes, a temporary program folder, fresh settings and two empty
// file-less blacklists, with short time limits.
class NetFixture {
  public:
    // The initializers build on each other: settings needs dir and registry_, and registry_ needs
    // desktop_. Members are built in declaration order, so that order must stay.
    NetFixture()
        : desktop_(std::make_shared<platform::sim::SimDesktop>()), registry_(desktop_),
          settings(dir.file("settings/tester/Popwarden.ini"), ProgramFolder(), registry_),
          captions("", "Caption blacklist"), urls("", "URL blacklist") {
        settings.SetServerIP("127.0.0.1");
        ctx.Settings = &settings;
        ctx.ProgramFolder = ProgramFolder();
        ctx.CaptionBlacklist = &captions;
        ctx.URLBlacklist = &urls;
        ctx.mainThread = &window;
        ctx.notices = &window;
        ctx.window = &window;
        ctx.dialogs = &window;
        ctx.input = &window;
        ctx.vero = &vero;
        ctx.IsAway = [this] { return away; };
        ctx.Now = [] { return 45000.5; };
        ctx.Timing.ConnectTimeoutMs = 2000;
        ctx.Timing.ReplyLimitMs = 1500;
        ctx.Timing.LineLimitMs = 300;
        ctx.Timing.MaxSilenceMs = 1000;
        ctx.Timing.StreamIdleMs = 1500;
        // These two live outside the fixture, so a value left by an earlier test must be cleared.
        ThreadReport.PollResult = 0;
        UpdateNoticeQueued = false;
    }
    // Runs before the members are destroyed, while the window, settings and lists that ctx points
    // to still exist.
    ~NetFixture() { FreeConnectionThreads(ctx); }

    std::string ProgramFolder() const { return dir.path().string(); }
    void UseServer(int port) { settings.SetServerPort(port); }

    TempDir dir;

  private:
    std::shared_ptr<platform::sim::SimDesktop> desktop_;
    platform::sim::SimRegistry registry_;

  public:
    TSettings settings;
    TBLEXItems captions;
    TBLEXItems urls;
    FakeMainWindow window;
    TVeroTexts vero;
    bool away = false;
    TClientContext ctx;
};

} // namespace pw::test
