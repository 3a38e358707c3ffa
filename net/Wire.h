#pragma once
// The server's wire format: request framing, command words and reply markers.

#include <string>
#include <string_view>

namespace pw {

inline constexpr const char* kStreamMarker = "UPCOMING STREAM";
inline constexpr const char* kCmdRetrieveRequest = "RETRIEVE REQUEST";
inline constexpr const char* kCmdStoreRequest = "STORE REQUEST";
inline constexpr const char* kCmdUpdateInfo = "UPDATE INFO";
inline constexpr const char* kCmdStoreMessage = "STORE MESSAGE";
inline constexpr const char* kCmdVote = "VOTE";
inline constexpr const char* kCmdRequestPoll = "REQUEST POLL";
inline constexpr const char* kCmdVeroCompleteGet = ".VERO COMPLETE GET";
inline constexpr const char* kCmdRetrieveMessage = "RETRIEVE MESSAGE";

// The request as it goes on the wire: the number of lines of `text` (CR LF, CR and LF each
// end a line; a final line break starts no new line) in decimal, then every line, each
// followed by CR LF.
std::string PrefixLineCount(std::string_view text);

} // namespace pw
