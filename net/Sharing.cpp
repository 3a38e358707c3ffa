#include "net/Sharing.h"

#include "core/BlexItems.h"
#include "base/Exceptions.h"
#include "core/Ports.h"
#include "core/Settings.h"
#include "base/TextUtil.h"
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
            if (answer == MsgResult::No) {
                actnSetUsernameExecute(ctx);
            } else if (answer != MsgResult::Yes) {
                ctx.window->SetTrayAnimation(false);
                return;
            }
        }
    }
    settings.SetUploadedOnce(true);
    settings.Save();
    if (ConnectionThread) return;
    StartConnectionThread(ctx, kKindStore, BuildUploadRequest(settings.Username(), captions, urls));
}

void actnDownloadBlackListExecute(TClientContext& ctx) {
    StartConnectionThread(ctx, kKindRetrieve, "");
}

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

void MergeDownloadedItems(TClientContext& ctx, const std::vector<std::string>& lines) {
    if (lines.empty()) throw EListError(0);
    TBLEXItems& captions = *ctx.CaptionBlacklist;
    TBLEXItems& urls = *ctx.URLBlacklist;
    const std::int64_t total = (static_cast<std::int64_t>(lines.size()) - 1) / 2;
    const std::int64_t step = std::max<std::int64_t>(total / 25, 1);
    std::int64_t n = 0, added = 0;
    TTextIndex knownCaptions, knownURLs;
    for (std::size_t pos = 1; lines.size() - pos >= 2; pos += 2) {
        if (n % step == 0) {
            ctx.window->SetStatusText("Processing list... (" +
                                      FormatFixed(static_cast<double>(n) / static_cast<double>(total) * 100, 0, false) +
                                      "%)");
            // Handlers that run meanwhile may change the lists; at most `step` items are added
            // before the next refresh.
            ctx.window->ProcessMessages();
            knownCaptions.Refresh(captions, static_cast<std::size_t>(step));
            knownURLs.Refresh(urls, static_cast<std::size_t>(step));
        }
        ++n;
        const std::string& text = lines[pos];
        auto type = TryStrToInt(lines[pos + 1]);
        if (!type) throw EConvertError("'" + lines[pos + 1] + "' is not a valid integer value");
        TBLEXItems* target = *type == 0 ? &captions : *type == 1 ? &urls : nullptr;
        TTextIndex* known = *type == 0 ? &knownCaptions : &knownURLs;
        if (!target || known->Contains(text)) continue;
        const TDateTime now = ctx.Now ? ctx.Now() : 0.0;
        known->Append(target->Add(text, 0, now, true, true));
        ++added;
    }
    ctx.notices->ShowNotice("Blacklist download succeeded",
                            "The synchronization with the items stored on the Popwarden server succeeded, from a total "
                            "of " +
                                IntToStr(n) + " items, " + IntToStr(added) +
                                " new items were added to your blacklists...",
                            NoticeIcon::Information, false);
    ctx.window->RefreshListPage();
}

void MarkAllUploaded(TClientContext& ctx) {
    for (TBLEXItems* list : {ctx.CaptionBlacklist, ctx.URLBlacklist})
        for (int i = 0; i < list->Count(); ++i)
            list->Items(i).SetUploaded(true);
    ctx.window->RefreshListPage();
}

} // namespace pw
