#pragma once
// Sharing of the blacklists through the server: the upload and download commands, the merge
// of downloaded items, the marking of uploaded items and the user name command.

#include "base/SafeFile.h"
#include "net/ClientContext.h"

#include <string>
#include <vector>

namespace pw {

// Item type codes on the wire.
inline constexpr const char* kCaptionTypeCode = "0";
inline constexpr const char* kURLTypeCode = "1";

// The upload request: "STORE REQUEST", the user name, then text and "0" for every caption
// blacklist item not yet uploaded, then text and "1" for every such URL blacklist item, in
// list order; lines joined with CR LF.
std::string BuildUploadRequest(const std::string& username, const TBLEXItems& captionBlacklist,
                               const TBLEXItems& urlBlacklist);

// actnUploadBlacklistExecute, actnDownloadBlackListExecute (main thread).
void actnUploadBlacklistExecute(TClientContext& ctx);
void actnDownloadBlackListExecute(TClientContext& ctx);

// actnSetUsernameExecute: the input dialog; OK stores the text as entered and saves the settings.
void actnSetUsernameExecute(TClientContext& ctx);
// actnSetUsernameUpdate: the command's caption.
std::string SetUsernameCaption(const TSettings& settings);

// The most a blacklist file may weigh after a merge: well within what the lists' loader reads
// (kMaxFileBytes), leaving room for the user's own items.
inline constexpr std::size_t kMergeFileBudget = kMaxFileBytes - (kMaxFileBytes >> 3);

// Adds the downloaded items (the reply of "RETRIEVE REQUEST": a leading line, then pairs of
// item text and type code) that the blacklists lack, compared without regard to case; shows
// the progress in the status bar about 25 times, the result as a notice, then redraws the page.
// Items longer than kMaxSharedItemBytes, items that would take a list's file past
// kMergeFileBudget and items for a list whose file is held are left out, and the notice says so.
// Throws EListError for a reply without lines and EConvertError at a type line that is not a
// number (the items added before it stay).
void MergeDownloadedItems(TClientContext& ctx, const std::vector<std::string>& lines);

// Marks every item of both blacklists uploaded and redraws the page.
void MarkAllUploaded(TClientContext& ctx);

} // namespace pw
