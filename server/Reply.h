#pragma once
// Reply bytes as they go on the wire. Shared and immutable, so a cached reply is sent to many
// clients without copying.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pw::server {

using TReplyBytes = std::shared_ptr<const std::string>;

// The count line, then every line; each ends with CR LF.
std::string CountedReply(const std::vector<std::string>& lines);
// "ERROR" and the message, counted.
std::string ErrorReply(std::string_view message);
// One line with CR LF, not counted.
std::string LineReply(std::string_view line);
// "UPCOMING STREAM", the file-name line, a 4-byte big-endian length, then the bytes.
std::string StreamReply(std::string_view fileName, std::string_view body);

} // namespace pw::server
