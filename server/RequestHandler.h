#pragma once
// What the socket side asks of the protocol side: one complete request in, reply bytes out.
// Implementations must be callable from several threads at once.

#include "server/Reply.h"

#include <string>
#include <vector>

namespace pw::server {

class IRequestHandler {
  public:
    virtual ~IRequestHandler() = default;
    // `lines` are the counted lines (the first is the command word); `peer` the client's address.
    virtual TReplyBytes HandleRequest(const std::vector<std::string>& lines, const std::string& peer) = 0;
    // The reply to a request that could not be read (malformed, too large, timed out).
    virtual TReplyBytes FramingError(const std::string& reason) = 0;
};

} // namespace pw::server
