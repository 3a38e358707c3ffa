// Any bytes as the server's settings file (and, split at NUL bytes, as its command line naming
// that file): every line either gives an option within its bounds or a clear error.
#include "server/ServerOptions.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> args;
    pw::server::ConfigFileArguments(text, args);

    std::vector<std::string> line;
    std::size_t start = 0;
    while (start <= text.size() && line.size() < 64) {
        std::size_t nul = text.find('\0', start);
        if (nul == std::string::npos) nul = text.size();
        line.emplace_back(text.substr(start, nul - start));
        start = nul + 1;
    }
    line.insert(line.begin(), {"--config", "settings"});
    pw::server::TServerOptions options;
    const auto read = [&](const std::string&) -> std::optional<std::string> { return text; };
    const std::string error = pw::server::ApplyServerOptions(line, options, read);
    if (error.empty() && (options.Port < 0 || options.Port > 65535 || options.Limits.MaxConnections == 0 ||
                          options.Content.MaxReplyDepth < 1 || options.Content.MaxReplyDepth > pw::kMaxReplyDepth))
        __builtin_trap();
    return 0;
}
