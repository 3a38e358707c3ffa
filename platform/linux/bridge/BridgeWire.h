#pragma once
// The browser bridge's wire (docs/BRIDGE.md), shared by the native messaging host and the
// program: framing, limits and the checks every message from an extension passes. Standard
// library and nlohmann-json only, so the host links it without the rest of the platform.
//
// A frame is a 32-bit length in native byte order, then that many bytes of UTF-8 JSON. A message
// is one JSON object with a non-empty string member "type", at most kMaxBridgeMessageBytes,
// nested at most kMaxBridgeDepth deep (the outer object counts as 1), integers only and within
// ±kMaxBridgeInteger (what a JavaScript number holds exactly; 5.0 and 5e0 are 5).
//
// Two things are repaired rather than refused, so a page cannot hide from the program by its
// title or address: a string longer than kMaxBridgeStringBytes is cut on a character boundary,
// and bytes that are not UTF-8 (and \u escapes of lone surrogates, which a browser's
// JSON.stringify writes for a broken title) become U+FFFD.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pw::platform::bridge {

inline constexpr std::size_t kMaxBridgeMessageBytes = 1u << 20;
inline constexpr int kMaxBridgeDepth = 8;
inline constexpr std::size_t kMaxBridgeStringBytes = 65536;
inline constexpr std::int64_t kMaxBridgeInteger = (std::int64_t(1) << 53) - 1;

// The length prefix and the text, ready to write.
std::string FrameBridgeMessage(std::string_view text);

// Cuts a stream of bytes into messages. Bytes go in as they are read; whole messages come out.
// A frame longer than kMaxBridgeMessageBytes is never buffered: its bytes are dropped as they
// come and, once its last byte is in, it comes out as one TooLarge frame (the reader then
// follows the wire again). What it holds is at most one message and the bytes of the last read.
class TBridgeFrameReader {
  public:
    struct TFrame {
        bool TooLarge = false;
        std::string Text; // empty for TooLarge
    };

    void Feed(const char* data, std::size_t size);
    // The next whole frame, nullopt while it has not all come.
    std::optional<TFrame> Next();
    // Inside an oversized frame (its bytes being dropped), or one ended and not yet taken.
    bool Discarding() const { return skip_ > 0 || tooLargeReady_; }
    std::size_t Buffered() const { return buffer_.size() - pos_; }

  private:
    void compact();

    std::string buffer_;
    std::size_t pos_ = 0;
    std::uint64_t skip_ = 0;
    bool tooLargeReady_ = false;
};

// Bytes that are not UTF-8, and \u escapes of lone surrogates, made U+FFFD; the rest unchanged.
std::string RepairBridgeText(std::string_view text);
// At most maxBytes of a UTF-8 string, cut before a character that would not fit whole.
std::string CutUtf8(std::string text, std::size_t maxBytes = kMaxBridgeStringBytes);

struct TBridgeMessage {
    std::optional<nlohmann::json> Message; // an object with a string "type"
    std::string Error;                     // why not, when not: words for the error answer
};
// Parses one message's text and checks it against the limits (repairing what is repaired).
TBridgeMessage ParseBridgeMessage(std::string_view text);

// {"type":"error","error":why}
std::string BridgeErrorMessage(std::string_view why);
// A message's text for the wire (invalid UTF-8 cannot remain, but never throws for it).
std::string DumpBridgeMessage(const nlohmann::json& message);

} // namespace pw::platform::bridge
