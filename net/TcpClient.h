#pragma once
// A blocking TCP client with time-outs: connect, raw writes, line reads, exact byte reads.
// Lines end at LF; a CR right before the LF is dropped.

#include "net/SocksProxy.h"

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pw {

class TcpClient {
  public:
    // Longest line accepted; a longer one is a reply error, not a reason to grow without end.
    static constexpr std::size_t kMaxLineLength = 1 << 20;

    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Throws ESocketError when the host is unknown, the connection is refused or
    // `timeoutMs` passes (a negative time-out waits as long as the system does). With a proxy
    // the connection goes through it, and its failures name the proxy.
    void Connect(const std::string& host, int port, int timeoutMs, const TProxy& proxy = {});
    bool Connected() const { return fd_ >= 0; }
    // Harmless when not connected.
    void Disconnect();
    // From another thread: makes waiting reads and writes fail soon. The owner still disconnects.
    void Abort();

    // Throws ESocketError (also when not connected).
    void Write(std::string_view bytes);

    // nullopt when no complete line arrived within `timeoutMs`. At the end of the stream a
    // partial last line is returned as a line; after that EConnClosedGracefully is thrown.
    // ESocketError on a failing connection or a line over kMaxLineLength.
    std::optional<std::string> ReadLn(int timeoutMs);

    // Reads exactly `n` bytes. `idleTimeoutMs` bounds the wait for each piece (negative: no
    // bound). Throws EConnClosedGracefully when the stream ends early, ESocketError otherwise.
    std::string ReadBytes(std::size_t n, int idleTimeoutMs);

  private:
    void ConnectDirect(const std::string& host, int port, int timeoutMs);
    // Appends what arrives within `timeoutMs` to the buffer; false on time-out.
    // Throws EConnClosedGracefully at the end of the stream.
    bool Fill(int timeoutMs);

    std::atomic<int> fd_{-1};
    std::string buf_;
    std::size_t scanned_ = 0; // buffer bytes already known to hold no LF
};

} // namespace pw
