#pragma once
// The browser bridge's native messaging host (docs/BRIDGE.md): started by the browser for the
// extension, it relays between the browser (standard input and output) and the running
// Popwarden (its stream on the bus). One thread, one poll loop.
//
// Everything the extension sends is checked against the wire's limits (BridgeWire) before it is
// passed on; what does not pass is answered {"type":"error"} and dropped, the connection stays.
// The program's messages go to the browser as they come. While there is no program the
// extension is told {"type":"status","program":false} and its messages are dropped (it sends
// the whole state again once told "program":true); a new attempt every kRetryMs.

#include "platform/linux/bridge/BridgeWire.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace pw::bridge_host {

class TBridgeHost {
  public:
    static constexpr int kRetryMs = 2000;
    // What may wait to be written to either side; beyond it the other side is not read until
    // it drains, so a side that does not read never makes the host grow.
    static constexpr std::size_t kMaxPendingBytes = 4u << 20;

    // `connectProgram` gives a non-blocking connection to the program's stream, or -1.
    TBridgeHost(int browserIn, int browserOut, std::function<int()> connectProgram);
    ~TBridgeHost();
    TBridgeHost(const TBridgeHost&) = delete;
    TBridgeHost& operator=(const TBridgeHost&) = delete;

    // Until the browser closes standard input (0) or its output (1).
    int Run();

  private:
    using Clock = std::chrono::steady_clock;

    void tryConnect();
    void programGone();
    void tell(bool program);
    // False at the end of input.
    bool readBrowser();
    void fromBrowser(const std::string& text);
    // False when the browser no longer reads.
    bool writeBrowser();
    void readProgram();
    void writeProgram();

    int in_, out_;
    std::function<int()> connect_;
    int program_ = -1;
    Clock::time_point nextAttempt_;
    std::optional<bool> told_;
    platform::bridge::TBridgeFrameReader browserFrames_, programFrames_;
    std::string toBrowser_, toProgram_;
};

} // namespace pw::bridge_host
