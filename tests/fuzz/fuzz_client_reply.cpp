// Any bytes as the server's reply (counted lines or a stream) to one of the program's
// requests, the first byte choosing which; a real loopback server sends them and closes, and
// the connection thread reads and uses them as it does in the program.
#include "net/ConnectionThread.h"
#include "support/NetFakes.h"

#include <cstdint>
#include <string>

namespace {

struct TRequest {
    std::uint8_t Kind;
    const char* Parameter;
};

const TRequest kRequests[] = {
    {pw::kKindRetrieve, ""},
    {pw::kKindUpdateInfo, ""},
    {pw::kKindStoreMessage, "STORE MESSAGE\r\n0\r\nme\r\n0\r\n0\r\nS\r\nB\r\nEOF"},
    {pw::kKindVote, "1\r\n2"},
    {pw::kKindRequestPoll, "Q\r\nA\r\nB"},
    {pw::kKindVeroGet, ""},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const TRequest& request = kRequests[data[0] % (sizeof kRequests / sizeof kRequests[0])];
    pw::test::NetFixture f;
    // Short limits: a reply cut short costs its silence, and the fuzzer wants many runs.
    f.ctx.Timing.ReplyLimitMs = 50;
    f.ctx.Timing.LineLimitMs = 10;
    f.ctx.Timing.MaxSilenceMs = 30;
    f.ctx.Timing.StreamIdleMs = 50;
    pw::test::ScriptedServer server({{std::string(reinterpret_cast<const char*>(data) + 1, size - 1)}});
    f.UseServer(server.port());
    pw::RunBlockingRequest(f.ctx, request.Kind, request.Parameter);
    return 0;
}
