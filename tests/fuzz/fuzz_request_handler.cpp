// Any bytes as a whole request (the framer's lines) from a peer the first two bytes name, handled against a
// real SQLite store: every command with any arguments, and the store growing across runs.
#include "FuzzFile.h"
#include "server/PopwardenHandler.h"
#include "server/RequestFramer.h"
#include "server/SqliteStore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    static pw::server::TSqliteStore store(pw::fuzz::Folder() + "/server.db");
    static pw::server::TPopwardenHandler handler(store, pw::server::TContentLimits{});
    static bool seeded = [] {
        store.AddPoll("Seeded?", {"yes", "no"}, 40000.0);
        return true;
    }();
    (void)seeded;

    // Many peers, so the write limit per address leaves the writes to the handler.
    const std::string peer = "127.0." + std::to_string(data[0]) + "." + std::to_string(data[1]);
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    pw::server::TFrameLimits limits;
    limits.MaxRequestBytes = 1 << 16;
    pw::server::TRequestFramer framer(limits);
    switch (framer.Feed(bytes)) {
    case pw::server::EFrameState::Complete:
        handler.HandleRequest(framer.Lines(), peer);
        break;
    case pw::server::EFrameState::Error:
        handler.FramingError("bad request");
        break;
    default:
        break;
    }
    return 0;
}
