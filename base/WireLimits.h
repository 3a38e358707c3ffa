#pragma once
// Limits the server and the program agree on.

#include <cstdint>

namespace pw {

// Most counted lines a reply may announce; the program refuses a longer reply.
inline constexpr std::int32_t kMaxReplyLines = 1 << 21;
// Most bytes of a counted reply the program reads (line breaks included); it refuses more.
inline constexpr std::int64_t kMaxReplyBytes = std::int64_t{64} << 20;
// Most bytes of a stream reply (an archive), and most bytes its entries may unpack to.
inline constexpr std::int64_t kMaxArchiveBytes = std::int64_t{64} << 20;

// Most shared blacklist items the server keeps by default: the download reply is one leading
// line and two lines per item, and must stay within kMaxReplyLines.
inline constexpr std::int64_t kDefaultSharedItemLimit = (kMaxReplyLines - 1) / 2;
// Longest shared blacklist item: the server stores none longer and the program merges none.
inline constexpr std::int64_t kMaxSharedItemBytes = 2048;
// Most bytes of item text the server keeps by default: a download (text, type line and line
// breaks, five bytes an item) stays far below kMaxReplyBytes.
inline constexpr std::int64_t kDefaultSharedTextBytes = std::int64_t{16} << 20;
static_assert(kDefaultSharedTextBytes + 5 * kDefaultSharedItemLimit + 64 < kMaxReplyBytes);

// Longest forum message text (the message editor takes as many characters).
inline constexpr std::int64_t kMaxMessageBytes = 65536;
// Most bytes of forum text the server keeps by default, well below what the program unpacks.
inline constexpr std::int64_t kDefaultForumTextBytes = std::int64_t{16} << 20;
static_assert(kDefaultForumTextBytes * 2 < kMaxArchiveBytes);
// Most forum messages the server keeps by default: the program's thread list page, a row of
// about 850 bytes each, stays well within what the program reads of a page.
inline constexpr std::int64_t kDefaultForumMessages = 10000;
// Deepest reply: a reply to a message this deep is stored beside it, under the same parent.
inline constexpr int kMaxReplyDepth = 256;

} // namespace pw
