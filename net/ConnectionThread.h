#pragma once
// The server request thread: one short-lived thread per request, at most one at a time.
// It reports to the main thread through the process-wide TThreadReport and a synchronous
// call, and leaves its outcome in process-wide flags for callers that block on it.

#include "base/WireLimits.h"
#include "net/ClientContext.h"
#include "net/TcpClient.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pw {

// Request kinds.
inline constexpr std::uint8_t kKindRetrieve = 0;
inline constexpr std::uint8_t kKindStore = 1;
inline constexpr std::uint8_t kKindUpdateInfo = 2;
inline constexpr std::uint8_t kKindStoreMessage = 4;
inline constexpr std::uint8_t kKindVote = 5;
inline constexpr std::uint8_t kKindRequestPoll = 6;
inline constexpr std::uint8_t kKindVeroGet = 7;

// Report actions, as ProcessThreadReport tests them.
inline constexpr std::uint8_t kActionNotice = 0;
inline constexpr std::uint8_t kActionTrayImages = 2;
inline constexpr std::uint8_t kActionLog = 3;
inline constexpr std::uint8_t kActionTrayAnimation = 4;
inline constexpr std::uint8_t kActionWriteFile = 5;
inline constexpr std::uint8_t kActionMerge = 6;
inline constexpr std::uint8_t kActionMarkUploaded = 7;
inline constexpr std::uint8_t kActionStatus = 8;

// Longest stream body a reply may announce (the counted replies' bounds are in base/WireLimits.h).
inline constexpr std::int32_t kMaxStreamLength = static_cast<std::int32_t>(kMaxArchiveBytes);

inline constexpr const char* kServerResponseFile = "ServerResponse.dat";
inline constexpr const char* kDataFolder = "Data";

struct TThreadReport {
    std::uint8_t Action = 0;
    std::string Title;
    std::string Text;
    std::int32_t Param = 0;
    // Outcome of the last poll request: 1 accepted, 3 refused, 0 none yet.
    std::atomic<std::int32_t> PollResult{0};
};

class TConnectionThread;

// Process-wide state of the server client. ConnectionThread is used by the main thread only.
extern TThreadReport ThreadReport;
extern TConnectionThread* ConnectionThread;
extern std::atomic<bool> RequestSucceeded;
extern std::atomic<bool> VoteAccepted;
extern std::atomic<bool> UpdateNoticeQueued;

class TConnectionThread {
  public:
    // Created suspended; nothing runs before Start.
    explicit TConnectionThread(TClientContext& ctx);
    // Waits for the run to end.
    ~TConnectionThread();
    TConnectionThread(const TConnectionThread&) = delete;
    TConnectionThread& operator=(const TConnectionThread&) = delete;

    void SetKind(std::uint8_t kind) { Kind_ = kind; }
    void SetParameter(std::string parameter) { Parameter_ = std::move(parameter); }
    std::uint8_t Kind() const { return Kind_; }
    const std::string& Parameter() const { return Parameter_; }

    // Main thread. Takes the server's host and port from the settings and runs.
    void Start();
    // True once the run and the termination handler have ended; waits at most `ms`.
    bool WaitFor(int ms);
    // Makes a running request give up soon: no more reports, the connection is cut.
    void Abandon();
    // The message of the error that ended the run early, if one did.
    std::string FatalError() const;

  private:
    void Execute();
    void RunHandler();
    void Terminated();

    bool ConnectToServer();
    // The reply body: counted lines or the entry names of a received archive, each followed
    // by CR LF; empty when nothing usable arrived. `limitMs` bounds the first lines.
    std::string ReadResponse(int limitMs);
    std::string ReadLineOrEmpty(int limitMs);
    std::string ReadCountedLines(std::int32_t count);
    void Send(const std::string& text);

    void Report(std::uint8_t action, std::string title, std::string text, std::int32_t param);
    void ShowNotice(std::string title, std::string text, NoticeIcon icon);
    void LogError(const std::exception& e);
    bool Automatic() const;

    // The request handlers, by kind.
    void RetrieveBlacklists();
    void StoreBlacklists();
    void CheckVersion();
    void StoreMessage();
    void Vote();
    void RequestPoll();
    void GetVero();

    TClientContext& ctx_;
    std::unique_ptr<TcpClient> Client;
    std::uint8_t Kind_ = 0;
    std::string Parameter_;
    std::string host_;
    int port_ = 0;
    TProxy proxy_; // read with the server address, in the main thread

    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::string fatal_;
    std::atomic<bool> abandoned_{false};
};

// Main thread: the enabling rule of "Download blacklists", "Upload blacklists" and "Check for
// updates" (actnDownloadBlackListUpdate): enabled exactly when no request runs.
bool ServerActionsEnabled();

// Main thread: creates the thread, registers it in ConnectionThread, sets kind and parameter
// and starts it. False (nothing started) when a request runs already.
bool StartConnectionThread(TClientContext& ctx, std::uint8_t kind, const std::string& parameter);

// Main thread: the blocking request of the forum. Shows the wait window, starts the request
// and processes messages until it has ended. False when a request runs already (the caller
// gives up); afterwards the caller reads RequestSucceeded, VoteAccepted or PollResult.
bool RunBlockingRequest(TClientContext& ctx, std::uint8_t kind, const std::string& parameter);

// Main thread, at program end: makes a running request give up, waits for it (processing
// messages, so its pending calls can run) and frees the last thread.
void FreeConnectionThreads(TClientContext& ctx);

// Main thread: acts on ThreadReport (called by the connection thread through the synchronous
// call). The actions are tested in the order 2, 7, 0, 3, 4, 6, 8, 5.
void ProcessThreadReport(TClientContext& ctx);

// Main thread: the application's handler of errors no other code handles (aplctnvntsMainException):
// a broken server connection gives the "Unexpected disconnection" notice, anything else an
// error box; both are logged.
void HandleApplicationException(TClientContext& ctx, const std::exception& e);

} // namespace pw
