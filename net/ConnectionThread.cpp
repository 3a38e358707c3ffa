/*
 * Runs one request to the Popwarden server at a time on a worker thread. Execute connects, lets
 * RunHandler send the command for the request's kind and interpret the reply, then disconnects and
 * has Terminated clear the ConnectionThread slot in the main thread. The worker reaches the
 * windows through Report, which fills the shared ThreadReport and waits while the main thread
 * carries it out in ProcessThreadReport. The main thread must therefore keep processing messages
 * whenever it waits for a request. The outcome is left in RequestSucceeded, VoteAccepted and
 * ThreadReport.PollResult.
 */
#include "net/ConnectionThread.h"

#include "base/Exceptions.h"
#include "core/Ports.h"
#include "base/SafeFile.h"
#include "core/Settings.h"
#include "base/TextUtil.h"
#include "net/NetExceptions.h"
#include "net/Sharing.h"
#include "net/Wire.h"
#include "net/ZipUnpack.h"
#include "system/ExceptionLog.h"

#include <filesystem>

namespace pw {

// One record for all reports, with no lock: the worker fills it and then stays in the main
// thread's call until it has been handled, so the two do not use it at once. PollResult outlives
// the single reports.
TThreadReport ThreadReport;
// The running request, or null when a new one may start. It does not own the thread; LastThread
// does.
TConnectionThread* ConnectionThread = nullptr;
std::atomic<bool> RequestSucceeded{false};
std::atomic<bool> VoteAccepted{false};
std::atomic<bool> UpdateNoticeQueued{false};

namespace {

// The last thread started. Kept after its run so nothing frees it under its own feet; the
// next start or FreeConnectionThreads lets it go.
std::shared_ptr<TConnectionThread> LastThread;

std::string InProgramFolder(const TClientContext& ctx, const std::string& name) {
    return (std::filesystem::path(ctx.ProgramFolder) / name).string();
}

const char* kNoResponseText =
    "The last thirty seconds Popwarden was waiting for a response from the Popwarden server, without any "
    "results... Popwarden will no longer wait for any answers... Please retry your last request...";

} // namespace

TConnectionThread::TConnectionThread(TClientContext& ctx) : ctx_(ctx) {}

TConnectionThread::~TConnectionThread() {
    // A std::thread destroyed while joinable ends the program. The join also means that the last
    // reference must not be dropped on the worker itself.
    if (thread_.joinable()) thread_.join();
}

void TConnectionThread::Start() {
    if (thread_.joinable()) return;
    // Server and proxy are read here, in the caller's thread, before the worker exists. A settings
    // change during a request does not alter where it connects.
    if (ctx_.Settings) {
        host_ = ctx_.Settings->ServerIP();
        port_ = ctx_.Settings->ServerPort();
        proxy_ = ProxyOf(*ctx_.Settings);
    }
    thread_ = std::thread([this] { Execute(); });
}

// True once the run has ended, false when the time is up. The predicate also covers a run that
// ended before the wait began; a negative time just looks.
bool TConnectionThread::WaitFor(int ms) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, std::chrono::milliseconds(ms < 0 ? 0 : ms), [this] { return finished_; });
}

void TConnectionThread::Abandon() {
    // Set before the abort, so the errors that the abort causes in the worker are no longer
    // reported.
    abandoned_ = true;
    // Execute resets Client under the same lock, so it cannot vanish during Abort.
    std::lock_guard lock(mutex_);
    if (Client) Client->Abort();
}

std::string TConnectionThread::FatalError() const {
    std::lock_guard lock(mutex_);
    return fatal_;
}

// A request started with the parameter AUTO, in any case, keeps quiet about a failed connection or
// an oversized reply.
bool TConnectionThread::Automatic() const {
    return UpperCase(Parameter_) == "AUTO";
}

void TConnectionThread::Report(std::uint8_t action, std::string title, std::string text, std::int32_t param) {
    // After Abandon nothing more is shown, logged or merged; the run just goes on to its end.
    if (abandoned_) return;
    ThreadReport.Action = action;
    ThreadReport.Title = std::move(title);
    ThreadReport.Text = std::move(text);
    ThreadReport.Param = param;
    // Blocks until the main thread has run the report. What the report throws comes back here,
    // which RetrieveBlacklists relies on.
    ctx_.mainThread->call([this] { ProcessThreadReport(ctx_); });
}

void TConnectionThread::ShowNotice(std::string title, std::string text, NoticeIcon icon) {
    Report(kActionNotice, std::move(title), std::move(text), static_cast<std::int32_t>(icon));
}

void TConnectionThread::LogError(const std::exception& e) {
    Report(kActionLog, ExceptionClassName(e), e.what(), 0);
}

void TConnectionThread::Execute() {
    {
        std::lock_guard lock(mutex_);
        Client = std::make_unique<TcpClient>();
    }
    std::string fatal;
    // No exception may leave the thread function, which would end the program. The text is kept
    // for FatalError.
    try {
        Report(kActionTrayAnimation, "", "", 1);
        if (ConnectToServer()) RunHandler();
    } catch (const std::exception& e) {
        fatal = e.what();
    } catch (...) {
        fatal = "Unknown error";
    }
    // Each closing step has its own try, so that one failing does not skip the rest. Above all
    // finished_ must be set, or FreeConnectionThreads would wait for ever.
    try {
        Report(kActionStatus, "Disconnecting from server...", "", 0);
    } catch (...) {
    }
    {
        // Guards against Abandon, which may be calling Abort on this client from the main thread.
        std::lock_guard lock(mutex_);
        Client->Disconnect();
        Client.reset();
        fatal_ = fatal;
    }
    try {
        Report(kActionStatus, "", "", 0);
    } catch (...) {
    }
    try {
        // Called directly and not through Report, because the slot has to be cleared for an
        // abandoned run as well.
        ctx_.mainThread->call([this] { Terminated(); });
    } catch (...) {
    }
    {
        // Changed under the lock, so that a waiter cannot miss it between testing finished_ and
        // going to sleep.
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    done_.notify_all();
}

// The termination handler, in the main thread.
void TConnectionThread::Terminated() {
    if (!abandoned_) {
        // Already in the main thread, so the report is filled and processed on the spot. It stops
        // the animation that Execute started.
        ThreadReport.Action = kActionTrayAnimation;
        ThreadReport.Param = 0;
        try {
            ProcessThreadReport(ctx_);
        } catch (...) {
        }
    }
    // From here a new request may start, although this thread still has its last few steps to run.
    if (ConnectionThread == this) ConnectionThread = nullptr;
}

void TConnectionThread::RunHandler() {
    switch (Kind_) {
    case kKindRetrieve:
        RetrieveBlacklists();
        break;
    case kKindStore:
        StoreBlacklists();
        break;
    case kKindUpdateInfo:
        CheckVersion();
        break;
    case kKindStoreMessage:
        StoreMessage();
        break;
    case kKindVote:
        Vote();
        break;
    case kKindRequestPoll:
        RequestPoll();
        break;
    case kKindVeroGet:
        GetVero();
        break;
    default:
        break;
    }
}

bool TConnectionThread::ConnectToServer() {
    Report(kActionStatus, "Connecting to server...", "", 0);
    // Holds until a failed connection or the server's answer in Vote says otherwise.
    // RequestSucceeded works the other way round and has to be earned.
    VoteAccepted = true;
    RequestSucceeded = false;
    // 0 stands until RequestPoll has an answer it can read, so the caller can tell no answer from
    // a refusal.
    if (Kind_ == kKindRequestPoll) ThreadReport.PollResult = 0;
    Report(kActionTrayImages, "", "", static_cast<std::int32_t>(TTrayImages::imglstSend));
    try {
        Client->Connect(host_, port_, ctx_.Timing.ConnectTimeoutMs, proxy_);
    } catch (const std::exception& e) {
        VoteAccepted = false;
        if (!Automatic()) {
            LogError(e);
            Client->Disconnect();
            ShowNotice("Connection failed!",
                       "Popwarden could not connect to the Popwarden server at " + host_ + ":" + IntToStr(port_) +
                           ". Maybe the Popwarden server is off-line for a while, please try again... If you still "
                           "can't connect, please check your server settings...",
                       NoticeIcon::Error);
        }
        // The failure has been dealt with here, so it is returned and not thrown; Execute then
        // skips the handler but still cleans up.
        return false;
    }
    Report(kActionStatus, "Connected to server...", "", 0);
    return true;
}

void TConnectionThread::Send(const std::string& text) {
    Client->Write(PrefixLineCount(text));
}

// A timeout and a lost connection both read as an empty line. ReadResponse takes that for a reply
// without content and shows its notice, and the handler still gets to judge the empty result.
std::string TConnectionThread::ReadLineOrEmpty(int limitMs) {
    try {
        return Client->ReadLn(limitMs).value_or(std::string());
    } catch (const std::exception&) {
        return {};
    }
}

std::string TConnectionThread::ReadCountedLines(std::int32_t count) {
    // Checked before anything is read, so that an absurd count cannot keep the loop going. A
    // negative count passes and yields an empty result.
    if (count > kMaxReplyLines) {
        if (!Automatic())
            ShowNotice("Reply too large!",
                       "The Popwarden server announced a reply of " + IntToStr(count) + " lines, more than the " +
                           IntToStr(kMaxReplyLines) +
                           " lines Popwarden accepts. Nothing of it was used. Please tell the administrator of the "
                           "Popwarden server...",
                       NoticeIcon::Error);
        // Thrown for automatic requests too; only the notice is left out. The exception ends the
        // handler, so no part of the reply is used.
        throw EReplyError("Reply announces " + IntToStr(count) + " lines, more than " + IntToStr(kMaxReplyLines));
    }
    std::string result;
    std::int64_t silence = 0;
    std::int32_t i = 0;
    for (; i < count; ++i) {
        // The timeouts are added up over the whole reply and not reset by a line that arrives.
        // With the default limits of 5000 and 30000 ms, six of them end the reading.
        if (silence >= ctx_.Timing.MaxSilenceMs) break;
        // A close before every counted line arrived ends the run (EConnClosedGracefully): a
        // reply cut short must not pass for a complete one.
        std::optional<std::string> line = Client->ReadLn(ctx_.Timing.LineLimitMs);
        if (!line) silence += ctx_.Timing.LineLimitMs;
        result += line.value_or(std::string());
        result += "\r\n";
        // The line count does not bound the length of a line, so the total is checked as it grows.
        if (static_cast<std::int64_t>(result.size()) > kMaxReplyBytes) {
            if (!Automatic())
                ShowNotice("Reply too large!",
                           "The Popwarden server sent a reply of more than " + IntToStr(kMaxReplyBytes >> 20) +
                               " MB, more than Popwarden accepts. Nothing of it was used. Please tell the "
                               "administrator of the Popwarden server...",
                           NoticeIcon::Error);
            throw EReplyError("Reply longer than " + IntToStr(kMaxReplyBytes) + " bytes");
        }
    }
    // Stands in for the lines no longer waited for, so the result still has `count` lines and
    // those that came keep their positions.
    for (; i < count; ++i)
        result += "\r\n";
    return result;
}

// Reads either form of reply: the stream marker, a file name and an archive, or a line count and
// that many lines. For an archive the result is the list of unpacked names, one to a line, and not
// their contents.
std::string TConnectionThread::ReadResponse(int limitMs) {
    Report(kActionTrayImages, "", "", static_cast<std::int32_t>(TTrayImages::imglstReceive));
    Report(kActionStatus, "Receiving data from server...", "", 0);
    std::string result;
    std::string first = ReadLineOrEmpty(limitMs);
    if (first == kStreamMarker) {
        std::string fileName = ReadLineOrEmpty(limitMs);
        // Without a file name no length or body is read, and the result stays empty.
        if (!fileName.empty()) {
            std::string head = Client->ReadBytes(4, ctx_.Timing.StreamIdleMs);
            // Through unsigned char, since a plain char of 0x80 or more could be negative and
            // would spoil the other bytes.
            auto u = [&](int k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(head[k])); };
            // Highest byte first: 0, 0, 1, 44 gives 256 + 44 = 300.
            auto length = static_cast<std::int32_t>((u(0) << 24) | (u(1) << 16) | (u(2) << 8) | u(3));
            // A length with its top bit set turns negative here and is refused before it could
            // become a huge size_t.
            if (length < 0 || length > kMaxStreamLength)
                throw EReplyError("Stream length out of range: " + IntToStr(length));
            std::string body = Client->ReadBytes(static_cast<std::size_t>(length), ctx_.Timing.StreamIdleMs);
            WriteFileAtomic(InProgramFolder(ctx_, kServerResponseFile), body);
            // Unpacks from the bytes in memory; the file written above is not read back.
            for (const auto& name : UnpackArchive(body, InProgramFolder(ctx_, kDataFolder)))
                result += name + "\r\n";
        }
    } else {
        result = ReadCountedLines(TryStrToInt(first).value_or(0));
    }
    Report(kActionStatus, "Data received...", "", 0);
    // Blank lines alone count as no response as well. The notice does not end the request: the
    // caller still gets the text and decides what it means.
    if (Trim(result).empty()) ShowNotice("No response from server!", kNoResponseText, NoticeIcon::Warning);
    return result;
}

void TConnectionThread::RetrieveBlacklists() {
    Send(kCmdRetrieveRequest);
    std::string reply = ReadResponse(ctx_.Timing.ReplyLimitMs);
    try {
        // The merge runs in the main thread, and an exception from it arrives here. The whole
        // reply travels in the title field.
        Report(kActionMerge, reply, "", 0);
    } catch (const std::exception&) {
        ShowNotice("Retrieval of blacklists failed!",
                   "Popwarden did retrieve the blacklists, but could not synchronize them with your blacklists! This "
                   "error should not occur, please try again...",
                   NoticeIcon::Error);
        return;
    }
    // Reached only after a merge that did not throw, so the flag stands for lists taken over and
    // not merely received.
    RequestSucceeded = true;
}

void TConnectionThread::StoreBlacklists() {
    Send(Parameter_);
    auto lines = SplitLines(ReadResponse(ctx_.Timing.ReplyLimitMs));
    // Logs and reports a reply that is too short. `missing` is the index of the first absent line:
    // 0 for an empty reply, 1 when the second line is not there.
    auto unknown = [&](std::size_t missing) {
        LogError(EListError(static_cast<long long>(missing)));
        ShowNotice("Status upload of blacklist unknown!",
                   "Popwarden did send the blacklists, also received data, but could not determine if everything "
                   "went well! This error should not occur, please try again...",
                   NoticeIcon::Warning);
    };
    if (lines.empty()) return unknown(0);
    // The server refuses an upload that would pass its limit; the items stay to be sent again.
    if (lines[0] == "FAILED" && lines.size() >= 2 && !Trim(lines[1]).empty()) {
        ShowNotice("Upload of blacklists refused!", lines[1], NoticeIcon::Error);
        return;
    }
    if (lines[0] != "REQUEST BLACKLIST") {
        ShowNotice("Strange result!",
                   "Popwarden received a very strange result from requesting the addition of your blacklists. This "
                   "message should not occur!",
                   NoticeIcon::Warning);
        return;
    }
    if (lines.size() < 2) return unknown(1);
    // A single report that first marks the items as uploaded and then shows the server's text, so
    // the marks are set before the user reads of it.
    Report(kActionMarkUploaded, "Request blacklist addition result", lines[1],
           static_cast<std::int32_t>(NoticeIcon::Information));
}

void TConnectionThread::StoreMessage() {
    RequestSucceeded = false;
    Send(Parameter_);
    auto lines = SplitLines(ReadResponse(ctx_.Timing.ReplyLimitMs));
    auto unknown = [&](std::size_t missing) {
        LogError(EListError(static_cast<long long>(missing)));
        ShowNotice("Status storing message unknown!",
                   "Popwarden did send the message, also received data, but could not determine if everything went "
                   "well! This error should not occur, please try again...",
                   NoticeIcon::Warning);
    };
    if (lines.empty()) return unknown(0);
    // The server repeats the command in the first line; the second is OK or the error text to
    // show.
    if (lines[0] != kCmdStoreMessage) {
        ShowNotice("Strange result!",
                   "Popwarden received a very strange result from trying to store your message. This message should "
                   "not occur!",
                   NoticeIcon::Warning);
        return;
    }
    if (lines.size() < 2) return unknown(1);
    if (lines[1] == "OK")
        RequestSucceeded = true;
    else
        ShowNotice("Server side error!", lines[1], NoticeIcon::Error);
}

namespace {
const char* kStrangeVoteText = "Popwarden received a very strange result from trying to store your vote, status "
                               "unknown. This message should not occur!";
}

void TConnectionThread::Vote() {
    Send(std::string(kCmdVote) + "\r\n" + Parameter_);
    auto lines = SplitLines(ReadResponse(ctx_.Timing.ReplyLimitMs));
    // Stands for a readable answer, not for a counted vote: a refusal leaves it true.
    RequestSucceeded = true;
    if (lines.size() < 2) {
        RequestSucceeded = false;
        ShowNotice("Strange result!", kStrangeVoteText, NoticeIcon::Warning);
        return;
    }
    ShowNotice("Voting results", lines[1], lines[0] == "SUCCESS" ? NoticeIcon::Information : NoticeIcon::Error);
    // Compares the first 14 characters, the length of the phrase: "You've already voted" gives
    // false. Another refusal leaves VoteAccepted true.
    VoteAccepted = lines[1].compare(0, 14, "You've already") != 0;
}

void TConnectionThread::RequestPoll() {
    RequestSucceeded = false;
    Send(std::string(kCmdRequestPoll) + "\r\n" + Parameter_);
    auto lines = SplitLines(ReadResponse(ctx_.Timing.ReplyLimitMs));
    if (lines.size() < 2) {
        ShowNotice("Strange result!", kStrangeVoteText, NoticeIcon::Warning);
        return;
    }
    NoticeIcon icon = NoticeIcon::Error;
    if (lines[0] == "SUCCESS") {
        // 1 for success, 3 for a refusal; an answer of fewer than two lines keeps the 0 set on
        // connecting.
        ThreadReport.PollResult = 1;
        RequestSucceeded = true;
        icon = NoticeIcon::Information;
    } else {
        ThreadReport.PollResult = 3;
    }
    ShowNotice("Voting results", lines[1], icon);
}

// The unpacked names count by position: forum, polls, votes. A text that is missing or unreadable
// is passed on as UNKNOWN and clears RequestSucceeded, while the others are still delivered.
void TConnectionThread::GetVero() {
    Send(kCmdVeroCompleteGet);
    auto names = SplitLines(ReadResponse(ctx_.Timing.ReplyLimitMs));
    RequestSucceeded = true;
    for (std::size_t i = 0; i < 3; ++i) {
        std::optional<std::string> text;
        if (i < names.size()) {
            // Files are looked up under their bare name in the data folder, whatever path the
            // reply gives.
            std::string bare = BareEntryName(names[i]);
            if (!bare.empty())
                text = ReadFileBytes((std::filesystem::path(ctx_.ProgramFolder) / kDataFolder / bare).string());
        }
        std::string value = text ? Trim(*text) : std::string("UNKNOWN");
        if (!text) RequestSucceeded = false;
        // Skips the delivery only; whether the files could be read still decides RequestSucceeded.
        if (!ctx_.vero) continue;
        if (i == 0) ctx_.vero->SetForumRawData(value);
        if (i == 1) ctx_.vero->SetPollData(value);
        if (i == 2) ctx_.vero->SetVoteData(value);
    }
}

bool ServerActionsEnabled() {
    // The slot is a plain pointer that Terminated clears in the main thread, so this should be
    // asked there.
    return ConnectionThread == nullptr;
}

namespace {
std::shared_ptr<TConnectionThread> CreateAndStart(TClientContext& ctx, std::uint8_t kind,
                                                  const std::string& parameter) {
    // Joins the old thread if this was the last reference to it.
    LastThread.reset(); // the previous run has ended (its termination handler cleared the slot)
    auto thread = std::make_shared<TConnectionThread>(ctx);
    // Taken before the thread starts, so that a very short run finds its own entry to clear in
    // Terminated.
    ConnectionThread = thread.get();
    thread->SetParameter(parameter);
    thread->SetKind(kind);
    LastThread = thread;
    thread->Start();
    return thread;
}
} // namespace

// Returns at once; false means that another request is still running and nothing was started.
bool StartConnectionThread(TClientContext& ctx, std::uint8_t kind, const std::string& parameter) {
    if (ConnectionThread) return false;
    CreateAndStart(ctx, kind, parameter);
    return true;
}

// True means that the request was run, not that it succeeded; that is in RequestSucceeded.
bool RunBlockingRequest(TClientContext& ctx, std::uint8_t kind, const std::string& parameter) {
    if (ConnectionThread) return false;
    std::unique_ptr<WaitWindow> wait = ctx.waitWindow ? ctx.waitWindow() : nullptr;
    ctx.window->ProcessMessages();
    // Our own reference keeps the thread object alive for WaitFor, whatever the messages processed
    // below do to LastThread.
    auto thread = CreateAndStart(ctx, kind, parameter);
    for (;;) {
        // The worker's reports run in this thread. Waiting without processing messages would leave
        // both sides waiting for each other.
        ctx.window->ProcessMessages();
        if (!ConnectionThread) break;
        // A wait of one millisecond keeps the loop from spinning while the window stays
        // responsive.
        if (thread->WaitFor(1)) break;
    }
    wait.reset();
    return true;
}

// For closing down: cuts the connection short and waits for the run to end, still processing
// messages because Terminated has to run in this thread.
void FreeConnectionThreads(TClientContext& ctx) {
    if (LastThread) {
        LastThread->Abandon();
        while (!LastThread->WaitFor(10))
            ctx.window->ProcessMessages();
    }
    // The run is over, so the join in the destructor has next to nothing to wait for.
    LastThread.reset();
    ConnectionThread = nullptr;
}

// Must run in the main thread. The tests follow one another instead of forming a switch, since one
// action may turn into another on the way.
void ProcessThreadReport(TClientContext& ctx) {
    TThreadReport& r = ThreadReport;
    if (r.Action == kActionTrayImages) ctx.window->SetTrayAnimationImages(static_cast<TTrayImages>(r.Param));
    if (r.Action == kActionMarkUploaded) {
        MarkAllUploaded(ctx);
        // Falls through to the notice below, which uses the same title, text and icon.
        r.Action = kActionNotice;
    }
    if (r.Action == kActionNotice) {
        // Param also carries other numbers, so a value outside 0 to 3 becomes no icon instead of
        // an invalid enum value.
        auto icon = r.Param >= 0 && r.Param <= 3 ? static_cast<NoticeIcon>(r.Param) : NoticeIcon::None;
        ctx.notices->ShowNotice(r.Title, r.Text, icon, false);
    }
    if (r.Action == kActionLog) LogException(ctx.ProgramFolder, r.Title, r.Text, ctx.Now ? ctx.Now() : 0.0);
    if (r.Action == kActionTrayAnimation) ctx.window->SetTrayAnimation(r.Param != 0);
    // Not guarded, unlike the file write below: RetrieveBlacklists has to learn of a failed merge.
    if (r.Action == kActionMerge) MergeDownloadedItems(ctx, SplitLines(r.Title));
    if (r.Action == kActionStatus) ctx.window->SetStatusText(r.Title);
    if (r.Action == kActionWriteFile) {
        try {
            WriteFileAtomic(r.Title, r.Text);
        } catch (...) {
        }
    }
}

void HandleApplicationException(TClientContext& ctx, const std::exception& e) {
    // The pointer form of dynamic_cast gives null for another type, where the reference form would
    // throw. Lost connections get a notice, other errors a dialog if there is one, and both are
    // logged.
    if (dynamic_cast<const EConnClosedGracefully*>(&e) || dynamic_cast<const ESocketError*>(&e)) {
        ctx.notices->ShowNotice("Unexpected disconnection",
                                "Popwarden detected an unexpected server-side disconnection. This probably means the "
                                "Popwarden server somehow couldn't process your request.\r\rPlease try again...",
                                NoticeIcon::Error, false);
    } else if (ctx.dialogs) {
        ctx.dialogs->messageBox(e.what(), "Error", MsgIcon::Error);
    }
    LogException(ctx.ProgramFolder, ExceptionClassName(e), e.what(), ctx.Now ? ctx.Now() : 0.0);
}

} // namespace pw
