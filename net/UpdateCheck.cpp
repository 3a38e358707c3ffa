/*
 * Asks the server for the current version, tells the user the outcome and prepares the stored
 * reply for display. The command and the clock both start a connection thread of kind
 * kKindUpdateInfo; CheckVersion compares the first line of the reply with kProgramVersion and, for
 * a newer version, reports the whole reply for kVersionInfoFile. PrepareUpdateInfo later reads
 * that file and splits it into a caption and a page file, which FinishUpdateInfo removes again.
 */
#include "net/UpdateCheck.h"

#include "base/SafeFile.h"
#include "core/Settings.h"
#include "base/TextUtil.h"
#include "net/ConnectionThread.h"
#include "net/NetExceptions.h"
#include "net/Wire.h"

#include <filesystem>

namespace pw {

// Joins the digits and pads them with zeros on the right to at least three, so "1.2" gives 120 and
// "1.2.3" gives 123. Text without a digit gives 0, and digits that TryStrToInt rejects throw
// EVersionError.
std::int32_t VersionNumber(std::string_view text) {
    std::string digits;
    for (char c : text)
        if (c >= '0' && c <= '9') digits += c;
    while (digits.size() < 3)
        digits += '0';
    auto value = TryStrToInt(digits);
    if (!value) throw EVersionError("'" + digits + "' is not a valid integer value");
    return *value;
}

void TConnectionThread::CheckVersion() {
    const bool automatic = Automatic();
    // Leaves before anything is sent: while a notice is queued, an automatic check would only add
    // another.
    if (automatic && UpdateNoticeQueued) return;
    Send(kCmdUpdateInfo);
    std::string reply = ReadResponse(ctx_.Timing.ReplyLimitMs);
    auto lines = SplitLines(reply);

    std::int32_t remote = 0, local = 0;
    try {
        // Sends an empty reply down the same path as an unreadable version number.
        if (lines.empty()) throw EListError(0);
        remote = VersionNumber(lines[0]);
        local = VersionNumber(kProgramVersion);
    } catch (const std::exception& e) {
        // An automatic check fails silently, without a log entry or a notice.
        if (!automatic) {
            LogError(e);
            ShowNotice("Retrieval of version information failed!",
                       "Popwarden did request the update information, also received data, but could not determine if "
                       "everything went well! This error should not occur, please try again...",
                       NoticeIcon::Error);
        }
        return;
    }

    if (remote > local) {
        if (automatic && ctx_.IsAway) {
            bool away = false;
            // IsAway is asked on the main thread. The lambda writes the local variable that is
            // read right after, so this has to be a call that waits.
            ctx_.mainThread->call([&] { away = ctx_.IsAway(); });
            if (away) UpdateNoticeQueued = true;
        }
        if (!Trim(lines[0]).empty()) {
            ShowNotice("Update information",
                       std::string("There is a new version of Popwarden available! You are using version ") +
                           kProgramVersion + " and version " + lines[0] +
                           " is available for download... Click 'Update information' in the 'View' menu for more "
                           "update information!",
                       NoticeIcon::Information);
            // The version line is stored as well, since PrepareUpdateInfo takes its caption from
            // it.
            Report(kActionWriteFile, (std::filesystem::path(ctx_.ProgramFolder) / kVersionInfoFile).string(), reply, 0);
        }
    } else if (!automatic) {
        ShowNotice("No update available",
                   std::string("Popwarden succesfully checked for a new version and concluded that you are using the "
                               "most up to date version (version ") +
                       kProgramVersion + ")!",
                   NoticeIcon::Information);
    }
}

void actnCheckUpdatesExecute(TClientContext& ctx) {
    StartConnectionThread(ctx, kKindUpdateInfo, "");
}

// Counts the timer's ticks and acts at kFirstTick and at each multiple of kTicksPerDay. The result
// tells whether a check was started. With the setting off the tick still counts, so a due check is
// dropped until the next due tick.
bool TUpdateCheckClock::tmrCheckTimer(TClientContext& ctx) {
    ++Tag_;
    if (Tag_ != kFirstTick && Tag_ % kTicksPerDay != 0) return false;
    if (!ctx.Settings || !ctx.Settings->AutoUpdateCheck()) return false;
    if (ConnectionThread) {
        // Another connection is running: taking the tick back makes the next call land on the same
        // due number, so the check is postponed, not lost.
        --Tag_;
        return false;
    }
    return StartConnectionThread(ctx, kKindUpdateInfo, "AUTO");
}

TUpdateInfoPage PrepareUpdateInfo(const std::string& programFolder) {
    namespace fs = std::filesystem;
    TUpdateInfoPage page;
    auto dat = fs::path(programFolder) / kVersionInfoFile;
    // With an error code exists() doesn't throw; a failing query counts as no file, and the page
    // is returned with its initial status.
    std::error_code ec;
    if (!fs::exists(dat, ec)) return page;
    // Set ahead of the reading so that the early returns below carry it.
    page.Status = TUpdateInfoPage::TStatus::ReadFailed;
    auto bytes = ReadFileBytes(dat.string());
    if (!bytes) return page;
    auto lines = SplitLines(*bytes);
    if (lines.empty()) return page;
    page.Caption = "Popwarden [Update information for version " + lines[0] + "]";
    lines.erase(lines.begin());
    std::size_t blank = 0;
    // Skips blank lines at the top but keeps at least one line: two blanks and "Text" leave
    // "Text", three blanks leave one blank. The condition also holds when nothing follows the
    // version line.
    while (lines.size() - blank > 1 && Trim(lines[blank]).empty())
        ++blank;
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(blank));
    page.PagePath = (fs::path(programFolder) / kVersionInfoPageFile).string();
    WriteFileAtomic(page.PagePath, JoinLinesCRLF(lines));
    page.Status = TUpdateInfoPage::TStatus::Ready;
    return page;
}

void FinishUpdateInfo(const std::string& programFolder) {
    // The error is ignored on purpose of the call: a page file that was never written is no
    // failure here. The stored reply stays, so the page can be prepared again.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(programFolder) / kVersionInfoPageFile, ec);
}

} // namespace pw
