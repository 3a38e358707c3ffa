// Any bytes as what a browser's extension writes to the bridge's host: fed to the frame reader in
// pieces of the size the input's first byte picks, each message parsed and checked; the bytes
// after the first also as one message's text. What passes must keep the wire's limits, and its
// text for the wire must pass again unchanged.
#include "platform/linux/bridge/BridgeWire.h"

#include <cstdlib>
#include <string_view>

namespace {

using pw::platform::bridge::kMaxBridgeDepth;
using pw::platform::bridge::kMaxBridgeInteger;
using pw::platform::bridge::kMaxBridgeStringBytes;

void Within(const nlohmann::json& j, int depth) {
    if (j.is_object() || j.is_array()) {
        if (depth > kMaxBridgeDepth) std::abort();
        for (const auto& [key, value] : j.items()) {
            if (j.is_object() && key.size() > kMaxBridgeStringBytes) std::abort();
            Within(value, depth + 1);
        }
    } else if (j.is_string()) {
        if (j.get_ref<const std::string&>().size() > kMaxBridgeStringBytes) std::abort();
    } else if (j.is_number()) {
        if (!j.is_number_integer()) std::abort();
        const auto v = j.get<std::int64_t>();
        if (v > kMaxBridgeInteger || v < -kMaxBridgeInteger) std::abort();
    }
}

void Check(std::string_view text) {
    const auto parsed = pw::platform::bridge::ParseBridgeMessage(text);
    if (!parsed.Message) {
        if (parsed.Error.empty()) std::abort();
        return;
    }
    const auto& m = *parsed.Message;
    if (!m.is_object() || !m.contains("type") || !m["type"].is_string()) std::abort();
    Within(m, 1);
    const std::string again = pw::platform::bridge::DumpBridgeMessage(m);
    const auto reparsed = pw::platform::bridge::ParseBridgeMessage(again);
    if (!reparsed.Message || *reparsed.Message != m) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    Check(bytes);
    pw::platform::bridge::TBridgeFrameReader reader;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::string_view part = bytes.substr(at, piece);
        reader.Feed(part.data(), part.size());
        while (auto frame = reader.Next()) {
            if (frame->TooLarge && !frame->Text.empty()) std::abort();
            if (!frame->TooLarge) Check(frame->Text);
        }
        // Never more than one message and the bytes of the last piece.
        if (reader.Buffered() > 4 + pw::platform::bridge::kMaxBridgeMessageBytes + piece) std::abort();
    }
    return 0;
}
