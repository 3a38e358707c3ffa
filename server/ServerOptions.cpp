/*
 * Reads server settings from command-line arguments and from a configuration file. The file's
 * lines are turned into the same "--name", "value" pairs, so Apply handles both, and a table of
 * number options drives the parsing, the range checks and the help text. Functions report failure
 * through a returned text, with an empty string for success. Settings are written as they are
 * read, so after an error the earlier ones have already been changed.
 */
#include "server/ServerOptions.h"

#include "base/TextUtil.h"

#include <cstdint>
#include <limits>

namespace pw::server {

namespace {

// One numeric setting: Min and Max are inclusive, and Set runs only after the value has passed
// them. The defaults named in Help are plain text, so they must be edited along with the real
// defaults.
struct TNumberOption {
    const char* Name;
    long long Min;
    long long Max;
    std::function<void(TServerOptions&, long long)> Set;
    const char* Help;
};

constexpr long long kNoBound = -1;
// Keeps counts within 32 bits, so the cast to int for the poll quota cannot lose digits.
constexpr long long kHuge = std::numeric_limits<std::int32_t>::max();
constexpr long long kHugeBytes = std::int64_t{1} << 40;

const std::vector<TNumberOption>& NumberOptions() {
    using O = TServerOptions;
    // Built on first use and kept. The order here is the order in the help text, and a new entry
    // needs no other change to be parsed and listed.
    static const std::vector<TNumberOption> options = {
        {"port", 0, 65535, [](O& o, long long n) { o.Port = static_cast<long>(n); }, "port (80)"},
        {"max-connections", 1, 1000000,
         [](O& o, long long n) { o.Limits.MaxConnections = static_cast<std::size_t>(n); }, "connections (1000)"},
        {"max-per-address", 1, 1000000,
         [](O& o, long long n) { o.Limits.MaxPerAddress = static_cast<std::size_t>(n); },
         "connections from one address or IPv6 /64 (20)"},
        {"idle-timeout", 1, 3600000,
         [](O& o, long long n) { o.Limits.IdleTimeout = std::chrono::milliseconds(n); },
         "ms of silence while reading or writing (30000)"},
        {"request-timeout", 1, 3600000,
         [](O& o, long long n) { o.Limits.RequestTimeout = std::chrono::milliseconds(n); },
         "ms for a request's first byte, and then for all of it (10000)"},
        {"max-buffered-bytes", 1 << 20, kHugeBytes,
         [](O& o, long long n) { o.Limits.MaxBufferedBytes = static_cast<std::size_t>(n); },
         "request bytes held for all connections together (268435456)"},
        {"workers", 1, 64, [](O& o, long long n) { o.Limits.WorkerThreads = static_cast<std::size_t>(n); },
         "threads handling requests (2)"},
        {"write-burst", 1, 1000000, [](O& o, long long n) { o.Content.Writes.Burst = double(n); },
         "writes one address may make at once (30)"},
        {"writes-per-minute", 1, 1000000, [](O& o, long long n) { o.Content.Writes.PerMinute = double(n); },
         "writes one address gets back a minute (60)"},
        {"upload-items-per-day", kNoBound, kHuge,
         [](O& o, long long n) { o.Content.UploadItemsPerDay = n; }, "new shared items per address a day (1000)"},
        {"upload-bytes-per-day", kNoBound, kHugeBytes,
         [](O& o, long long n) { o.Content.UploadBytesPerDay = n; }, "their text (262144)"},
        {"posts-per-day", kNoBound, kHuge, [](O& o, long long n) { o.Content.PostsPerDay = n; },
         "forum messages per address a day (20)"},
        {"post-bytes-per-day", kNoBound, kHugeBytes, [](O& o, long long n) { o.Content.PostBytesPerDay = n; },
         "their text (262144)"},
        {"poll-requests-per-day", kNoBound, kHuge,
         [](O& o, long long n) { o.Content.PollRequestsPerDay = static_cast<int>(n); },
         "poll requests per address a day (5)"},
        {"max-shared-bytes", kNoBound, kHugeBytes, [](O& o, long long n) { o.Content.SharedTextBytes = n; },
         "text of all shared items (16777216)"},
        {"max-forum-bytes", kNoBound, kHugeBytes, [](O& o, long long n) { o.Content.ForumTextBytes = n; },
         "text of all forum messages (16777216)"},
        {"max-forum-messages", kNoBound, kHuge, [](O& o, long long n) { o.Content.ForumMessages = n; },
         "forum messages, the root included (10000)"},
        {"max-reply-depth", 1, kMaxReplyDepth,
         [](O& o, long long n) { o.Content.MaxReplyDepth = static_cast<int>(n); },
         "deepest forum reply; deeper ones go beside their parent (256)"},
    };
    return options;
}

// Accepts an optional minus sign and decimal digits, with blanks around them, and gives nothing
// for other input, including a lone "-" or a number out of range.
std::optional<long long> Number(const std::string& text, long long min, long long max) {
    const std::string t = Trim(text);
    if (t.empty()) return std::nullopt;
    std::size_t i = t[0] == '-' ? 1 : 0;
    // Eighteen digits fit in a long long, so the loop below cannot overflow.
    if (i == t.size() || t.size() - i > 18) return std::nullopt;
    long long v = 0;
    for (std::size_t k = i; k < t.size(); ++k) {
        if (t[k] < '0' || t[k] > '9') return std::nullopt;
        // For "-25" the loop makes 2 and then 25, and the sign is applied after it.
        v = v * 10 + (t[k] - '0');
    }
    if (i) v = -v;
    if (v < min || v > max) return std::nullopt;
    return v;
}

// Goes through the arguments in order, so a later setting replaces an earlier one of the same
// name. inFile is true while the pairs of a configuration file are applied.
std::string Apply(const std::vector<std::string>& args, TServerOptions& o,
                  const std::function<std::optional<std::string>(const std::string&)>& readFile, bool inFile) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help") {
            o.Help = true;
            continue;
        }
        // Apart from --help, an option needs a value after it, so one at the very end is refused.
        if (!a.starts_with("--") || i + 1 >= args.size()) return "bad argument: " + a;
        const std::string name = a.substr(2);
        const std::string& value = args[++i];
        if (name == "address") {
            o.Address = Trim(value);
        } else if (name == "database") {
            o.Database = Trim(value);
        } else if (name == "config") {
            // Limits the recursion to one level, so a file that names itself cannot loop.
            if (inFile) return "a configuration file cannot name another one";
            const auto text = readFile(value);
            if (!text) return "cannot read the configuration file " + value;
            std::vector<std::string> fileArgs;
            if (auto error = ConfigFileArguments(*text, fileArgs); !error.empty()) return value + ": " + error;
            // The file takes effect at its place in the list: a --port after --config overrides
            // the file, and one before it is overridden.
            if (auto error = Apply(fileArgs, o, readFile, true); !error.empty()) return value + ": " + error;
        } else {
            bool known = false;
            for (const TNumberOption& n : NumberOptions()) {
                if (name != n.Name) continue;
                known = true;
                const auto v = Number(value, n.Min, n.Max);
                if (!v)
                    return "bad value for " + name + ": " + value + " (a number from " + std::to_string(n.Min) +
                           " to " + std::to_string(n.Max) + ")";
                n.Set(o, *v);
            }
            if (!known) return "bad argument: " + a;
        }
    }
    return {};
}

} // namespace

std::string ServerOptionsUsage() {
    std::string out = "  --address A                   address to listen on (127.0.0.1; 0.0.0.0 or :: for every network)\n"
                      "  --database FILE|URI           SQLite file or postgresql:// URI\n"
                      "  --config FILE                 settings file: \"name = value\" lines, names as the options\n";
    for (const TNumberOption& n : NumberOptions()) {
        std::string left = std::string("  --") + n.Name + " N";
        // Pads the left column to 32 characters, or by one space if the name is longer, so the
        // name and its help text do not run together.
        left.resize(std::max<std::size_t>(left.size() + 1, 32), ' ');
        out += left + n.Help + "\n";
    }
    out += "The quotas a day and the sizes of the shared lists and the forum take -1 for no bound.\n";
    return out;
}

// Appends two arguments per setting: "port = 81" becomes "--port" and "81". Names and values are
// not checked here but in Apply.
std::string ConfigFileArguments(std::string_view text, std::vector<std::string>& args) {
    TLineReader reader(text);
    int number = 0;
    for (std::string_view line; reader.Next(line);) {
        // Blank lines and comments count too, so the number in an error matches the line in the
        // file.
        ++number;
        const std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        // Splits at the first "=", so a value may contain more of them: "database = x?a=b" gives
        // the value "x?a=b".
        const auto eq = t.find('=');
        if (eq == std::string::npos) return "line " + std::to_string(number) + " is not \"name = value\"";
        const std::string name = Trim(t.substr(0, eq));
        if (name.empty()) return "line " + std::to_string(number) + " has no name";
        args.push_back("--" + name);
        args.push_back(Trim(t.substr(eq + 1)));
    }
    return {};
}

// The outermost call passes false, so --config is allowed here.
std::string ApplyServerOptions(const std::vector<std::string>& args, TServerOptions& options,
                               const std::function<std::optional<std::string>(const std::string&)>& readFile) {
    return Apply(args, options, readFile, false);
}

} // namespace pw::server
