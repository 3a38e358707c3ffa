// The server's options, from its command line and from the settings file the package's service
// reads: later settings over earlier ones, bounds on every number, clear words for mistakes.

#include "server/ServerOptions.h"

#include <gtest/gtest.h>

#include <map>

namespace pw::server {
namespace {

using Args = std::vector<std::string>;

TEST(ServerOptions, SettingsApplyInOrderWithinTheirBounds) {
    // The first file mixes a comment, a blank line, and settings with and without blanks around
    // the equals sign. The second one names another file, which is refused even though that file
    // exists.
    const std::map<std::string, std::string> files = {
        {"/etc/a.conf", "address = 0.0.0.0\n# quotas off\nupload-items-per-day = -1\n\nport=8080\n"},
        {"/etc/loop.conf", "config = /etc/a.conf\n"},
    };
    // Stands in for the disk; an unknown path gives nullopt, which must become the "cannot read"
    // error.
    const auto read = [&](const std::string& path) -> std::optional<std::string> {
        auto it = files.find(path);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    // The last three fields count only when no error is expected. A file takes effect at its place
    // among the arguments: port 81 after the file wins, but port 81 before it gives way to the
    // file's 8080. The value of twenty digits must be reported like any other out of range, not
    // wrapped into a valid port.
    struct Case {
        Args args;
        std::string error;
        std::string address;
        long port;
        std::int64_t uploadItems;
    } cases[] = {
        {{}, "", "127.0.0.1", 80, 1000},
        {{"--config", "/etc/a.conf"}, "", "0.0.0.0", 8080, -1},
        {{"--config", "/etc/a.conf", "--port", "81", "--address", "127.0.0.1"}, "", "127.0.0.1", 81, -1},
        {{"--port", "81", "--config", "/etc/a.conf"}, "", "0.0.0.0", 8080, -1},
        {{"--config", "/etc/missing.conf"}, "cannot read the configuration file /etc/missing.conf", "", 0, 0},
        {{"--config", "/etc/loop.conf"}, "/etc/loop.conf: a configuration file cannot name another one", "", 0, 0},
        {{"--port", "65536"}, "bad value for port: 65536 (a number from 0 to 65535)", "", 0, 0},
        {{"--max-connections", "-1"}, "bad value for max-connections: -1 (a number from 1 to 1000000)", "", 0, 0},
        {{"--upload-items-per-day", "-2"}, "bad value for upload-items-per-day: -2 (a number from -1 to 2147483647)",
         "", 0, 0},
        {{"--max-reply-depth", "257"}, "bad value for max-reply-depth: 257 (a number from 1 to 256)", "", 0, 0},
        {{"--port", "99999999999999999999"},
         "bad value for port: 99999999999999999999 (a number from 0 to 65535)", "", 0, 0},
        {{"--port"}, "bad argument: --port", "", 0, 0},
        {{"port", "80"}, "bad argument: port", "", 0, 0},
    };
    for (const Case& c : cases) {
        // Fresh options for each case, so nothing carries over and the first row sees the
        // defaults.
        TServerOptions o;
        const std::string error = ApplyServerOptions(c.args, o, read);
        EXPECT_EQ(error, c.error) << (c.args.empty() ? "" : c.args[0]);
        if (!c.error.empty()) continue;
        EXPECT_EQ(o.Address, c.address);
        EXPECT_EQ(o.Port, c.port);
        EXPECT_EQ(o.Content.UploadItemsPerDay, c.uploadItems);
    }
    TServerOptions o;
    // Asking for help is no error; it only sets the flag for the caller to act on.
    EXPECT_EQ(ApplyServerOptions({"--help"}, o, read), "");
    EXPECT_TRUE(o.Help);
    for (const char* name : {"--config", "--upload-bytes-per-day", "--max-forum-bytes", "--max-buffered-bytes"})
        EXPECT_NE(ServerOptionsUsage().find(name), std::string::npos) << name;
}

} // namespace
} // namespace pw::server
