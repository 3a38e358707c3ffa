#pragma once
// Limits the server and the program agree on.

#include <cstdint>

namespace pw {

// Most counted lines a reply may announce; the program refuses a longer reply.
inline constexpr std::int32_t kMaxReplyLines = 1 << 21;
// Most shared blacklist items the server keeps by default: the download reply is one leading
// line and two lines per item, and must stay within kMaxReplyLines.
inline constexpr std::int64_t kDefaultSharedItemLimit = (kMaxReplyLines - 1) / 2;

} // namespace pw
