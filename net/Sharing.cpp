/*
 * Moves blacklist items between the two local lists and the server. For an upload, the items not
 * yet flagged as uploaded become one request text, which is handed to the connection thread; the
 * flags are set separately by MarkAllUploaded. For a download, the handler only starts the
 * request, and MergeDownloadedItems later takes the reply lines and adds the unknown items. The
 * merge keeps a running file size and a text index per list, so it need not measure a whole list
 * again for each item.
 */
#include "net/Sharing.h"

#include "core/BlexItems.h"
#include "base/Exceptions.h"
#include "core/Ports.h"
#include "core/Settings.h"
#include "base/TextUtil.h"
#include "base/SafeFile.h"
#include "base/WireLimits.h"
#include "net/ConnectionThread.h"
#include "net/NetExceptions.h"
#include "net/TextIndex.h"
#include "net/Wire.h"

#include <algorithm>

namespace pw {

namespace {

int PendingCount(const TBLEXItems& list) {
    int n = 0;
    for (int i = 0; i < list.Count(); ++i)
        if (!list.Items(i).Uploaded()) ++n;
    return n;
}

void AppendPending(std::vector<std::string>& lines, const TBLEXItems& list, const char* code) {
    for (int i = 0; i < list.Count(); ++i) {
        const auto& item = list.Items(i);
        if (item.Uploaded()) continue;
        lines.push_back(item.Caption());
        lines.emplace_back(code);
    }
}

} // namespace

// The request is the command, the username, then two lines per pending item: its text and its type
// code. One pending caption and one pending URL thus give 2 + 2 + 2 = 6 lines, captions first.
std::string BuildUploadRequest(const std::string& username, const TBLEXItems& captionBlacklist,
                               const TBLEXItems& urlBlacklist) {
    std::vector<std::string> lines{kCmdStoreRequest, username};
    AppendPending(lines, captionBlacklist, kCaptionTypeCode);
    AppendPending(lines, urlBlacklist, kURLTypeCode);
    return JoinLinesCRLF(lines);
}

void actnUploadBlacklistExecute(TClientContext& ctx) {
    TBLEXItems& captions = *ctx.CaptionBlacklist;
    TBLEXItems& urls = *ctx.URLBlacklist;
    TSettings& settings = *ctx.Settings;
    if (captions.Count() == 0 && urls.Count() == 0) {
        ctx.notices->ShowNotice("Uploading of blacklists failed!",
                                "You don't have any items in your blacklist, so Popwarden cannot upload them since "
                                "that would result in NO data being uploaded! Upload attempt aborted...",
                                NoticeIcon::Warning, false);
        ctx.window->SetTrayAnimation(false);
        return;
    }
    if (PendingCount(captions) + PendingCount(urls) == 0) {
        ctx.dialogs->messageBox("To save server bandwidth, you can only upload items that are not uploaded yet.\r"
                                "Your blacklists indicate that all items are already uploaded. Uploading will be "
                                "cancelled...\r\rWe hope you understand...",
                                "Information", MsgIcon::Information);
        return;
    }
    // The animation starts before the questions below, so the cancel path has to switch it off
    // again.
    ctx.window->SetTrayAnimationImages(TTrayImages::imglstSend);
    ctx.window->SetTrayAnimation(true);
    if (!settings.UploadedOnce()) {
        ctx.dialogs->messageBox(
            "Before you upload your blacklists for the first time, we assure you that NO ONE will ever see they were "
            "from you. Ofcourse privacy is important and the only thing we do with your username is using it for "
            "statistics like 'who uploaded the most URLs?'\r\rWe just wanted you to know this.",
            "Information", MsgIcon::Information);
        if (SameText(settings.Username(), "ANONYMOUS")) {
            MsgResult answer = ctx.dialogs->messageBox(
                "Your username is set to 'Anonymous'. Are you sure you want to upload anonymously? When you set a "
                "username, you will be listed in the 'top' upload lists and everyone can then see how COOL you "
                "are!\r\rIf you answer Yes, the lists will be uploaded anonymously, No will pop-up a dialog in which "
                "you can specify a username and Cancel will do nothing.",
                "Confirmation", MsgIcon::Question, MsgButtons::YesNoCancel);
            // No opens the name dialog and then goes on with the upload; the name is read from the
            // settings again when the request is built, so a new one is used at once. Any answer
            // other than Yes or No cancels.
            if (answer == MsgResult::No) {
                actnSetUsernameExecute(ctx);
            } else if (answer != MsgResult::Yes) {
                ctx.window->SetTrayAnimation(false);
                return;
            }
        }
    }
    // Set only after the cancel path has returned, so a user who cancels sees the privacy message
    // again next time.
    settings.SetUploadedOnce(true);
    settings.Save();
    // Only one request may run at a time, so nothing is built while another is registered.
    if (ConnectionThread) return;
    StartConnectionThread(ctx, kKindStore, BuildUploadRequest(settings.Username(), captions, urls));
}

void actnDownloadBlackListExecute(TClientContext& ctx) {
    StartConnectionThread(ctx, kKindRetrieve, "");
}

// The dialog starts from the current name. Without an input port, or when the query is declined,
// the settings stay untouched.
void actnSetUsernameExecute(TClientContext& ctx) {
    std::string value = ctx.Settings->Username();
    if (!ctx.input || !ctx.input->InputQuery("Popwarden", "Set your username (used for uploading blacklists)", value))
        return;
    ctx.Settings->SetUsername(value);
    ctx.Settings->Save();
}

std::string SetUsernameCaption(const TSettings& settings) {
    return "Set username (" + settings.Username() + ")";
}

namespace {

// The merge's view of one blacklist: what its file will weigh, kept up to date cheaply.
struct TMergeTarget {
    TBLEXItems& List;
    TTextIndex Known;
    std::size_t Bytes = 0;
    std::uint64_t Edits = 0; // the list's change count when Bytes was right
    // Edits starts at 0, which could equal the count of a list never changed; this flag forces the
    // first measurement.
    bool Measured = false;

    explicit TMergeTarget(TBLEXItems& list) : List(list) {}
    // After the user had a chance to change the list.
    void Refresh(std::size_t extra) {
        Known.Refresh(List, extra);
        // The whole list is measured only if something other than TryAdd changed it, because
        // TryAdd updates both Bytes and Edits itself.
        if (!Measured || List.Edits() != Edits) {
            Bytes = List.FileBytes();
            Edits = List.Edits();
            Measured = true;
        }
    }
    enum class EAdd { Added, NoRoom, Held };
    // Adds the item unless the list's file would pass the budget or is held (it would not be saved).
    EAdd TryAdd(const std::string& text, TDateTime now) {
        if (List.Held()) return EAdd::Held;
        const std::size_t more = TBLEXItems::ItemFileBytes(static_cast<std::size_t>(List.Count()), text, now, 0);
        // An item that fills the budget exactly is still accepted.
        if (Bytes + more > kMergeFileBudget) return EAdd::NoRoom;
        Known.Append(List.Add(text, 0, now, true, true));
        Bytes += more;
        Edits = List.Edits();
        return EAdd::Added;
    }
};

} // namespace

void MergeDownloadedItems(TClientContext& ctx, const std::vector<std::string>& lines) {
    // An empty reply must stop here: the unsigned subtraction in the loop condition would wrap
    // around.
    if (lines.empty()) throw EListError(0);
    TMergeTarget captions(*ctx.CaptionBlacklist);
    TMergeTarget urls(*ctx.URLBlacklist);
    // The first line is not an item; the rest are pairs of text and type. Six lines give (6 - 1) /
    // 2 = 2 items, and the unpaired last line is ignored.
    const std::int64_t total = (static_cast<std::int64_t>(lines.size()) - 1) / 2;
    // Sets how often progress is shown and the lists are refreshed: 1000 items give a step of 40,
    // so 25 rounds. The minimum of 1 keeps the modulo below from dividing by zero.
    const std::int64_t step = std::max<std::int64_t>(total / 25, 1);
    std::int64_t n = 0, added = 0, tooLong = 0, noRoom = 0, held = 0;
    for (std::size_t pos = 1; lines.size() - pos >= 2; pos += 2) {
        if (n % step == 0) {
            ctx.window->SetStatusText("Processing list... (" +
                                      FormatFixed(static_cast<double>(n) / static_cast<double>(total) * 100, 0, false) +
                                      "%)");
            // Handlers that run meanwhile may change the lists; at most `step` items are added
            // before the next refresh.
            ctx.window->ProcessMessages();
            captions.Refresh(static_cast<std::size_t>(step));
            urls.Refresh(static_cast<std::size_t>(step));
        }
        ++n;
        const std::string& text = lines[pos];
        auto type = TryStrToInt(lines[pos + 1]);
        // A type line that is no number ends the merge; items added before it stay in the lists,
        // and the closing notice is not reached.
        if (!type) throw EConvertError("'" + lines[pos + 1] + "' is not a valid integer value");
        TMergeTarget* target = *type == 0 ? &captions : *type == 1 ? &urls : nullptr;
        // Pairs of another type and texts already listed are skipped silently. Testing this before
        // the length keeps a known long text out of the left-out count.
        if (!target || target->Known.Contains(text)) continue;
        // A server that keeps more than it should cannot make a list the program refuses to read.
        if (static_cast<std::int64_t>(text.size()) > kMaxSharedItemBytes) {
            ++tooLong;
            continue;
        }
        switch (target->TryAdd(text, ctx.Now ? ctx.Now() : 0.0)) {
        case TMergeTarget::EAdd::Added:
            ++added;
            break;
        case TMergeTarget::EAdd::NoRoom:
            ++noRoom;
            break;
        case TMergeTarget::EAdd::Held:
            ++held;
            break;
        }
    }
    // The total counts every pair read, including the silently skipped ones, so it can exceed the
    // added and left-out items together.
    std::string text = "The synchronization with the items stored on the Popwarden server succeeded, from a total of " +
                       IntToStr(n) + " items, " + IntToStr(added) + " new items were added to your blacklists...";
    if (tooLong > 0)
        text += " " + IntToStr(tooLong) + " items were left out because they are longer than " +
                IntToStr(kMaxSharedItemBytes) + " characters.";
    // Shifting right by 20 turns bytes into units of 1,048,576.
    if (noRoom > 0)
        text += " " + IntToStr(noRoom) + " items were left out because your blacklist files would grow larger than " +
                IntToStr(static_cast<std::int64_t>(kMergeFileBudget >> 20)) + " MB.";
    if (held > 0)
        text += " " + IntToStr(held) +
                " items were left out because their blacklist's file was too large to read when Popwarden started.";
    ctx.notices->ShowNotice("Blacklist download succeeded", text,
                            tooLong + noRoom + held > 0 ? NoticeIcon::Warning : NoticeIcon::Information, false);
    ctx.window->RefreshListPage();
}

// Sets the flag that PendingCount and AppendPending test, so the next upload passes over these
// items.
void MarkAllUploaded(TClientContext& ctx) {
    for (TBLEXItems* list : {ctx.CaptionBlacklist, ctx.URLBlacklist})
        for (int i = 0; i < list->Count(); ++i)
            list->Items(i).SetUploaded(true);
    ctx.window->RefreshListPage();
}

} // namespace pw
