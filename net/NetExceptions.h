#pragma once
// Errors of the server connection, with the class names the exceptions log shows.

#include "base/Exceptions.h"

namespace pw {

// The peer closed the connection while the client still expected data.
class EConnClosedGracefully : public Exception {
  public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EConnClosedGracefully"; }
};

// Resolving, connecting, sending or receiving failed (the message names the system's reason).
class ESocketError : public Exception {
  public:
    using Exception::Exception;
    const char* className() const noexcept override { return "ESocketError"; }
};

// A reply the client cannot use: a stream length out of range, a damaged archive.
class EReplyError : public Exception {
  public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EReplyError"; }
};

// A version number from the server that does not fit a signed 32-bit integer.
class EVersionError : public Exception {
  public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EVersionError"; }
};

// A text that should hold a number and does not (a downloaded item's type line).
class EConvertError : public Exception {
  public:
    using Exception::Exception;
    const char* className() const noexcept override { return "EConvertError"; }
};

} // namespace pw
