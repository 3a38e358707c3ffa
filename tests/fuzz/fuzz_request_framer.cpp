// Any bytes as a client's request, fed in pieces of every size the input's first byte picks.
#include "server/RequestFramer.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    pw::server::TFrameLimits limits;
    limits.MaxRequestBytes = 1 << 16;
    pw::server::TRequestFramer framer(limits);
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const auto state = framer.Feed(bytes.substr(at, piece));
        if (state == pw::server::EFrameState::Complete) {
            framer.Lines();
            break;
        }
        if (state == pw::server::EFrameState::Error) break;
    }
    return 0;
}
