// Mixed load for server_stores.sh and server_soak.sh: T client threads for D seconds against
// one or more loopback servers (ports taken in turn), one request per connection, each thread
// from loopback addresses of its own so votes and uploads are real writes. Prints one
// key=value line; with --per-kind also one line per request kind.
//
//   pw_server_stores_load --ports P1[,P2...] [--threads T] [--duration S] [--poll ID] [--per-kind 1]
//
// Mix: 40% download, 15% upload of a new item, 12% vote, 10% forum archive, 10% forum post,
// 5% poll request, 4% update information, 4% server message. A reply counts as an error when
// it is missing or says ERROR; a write the server turned away ("try again later") counts as
// refused.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Runs client threads that each repeat one blocking exchange until a common end time. For each
// request a thread draws a kind by weight, has its text built and framed as a line count followed
// by the lines, sends it through Exchange and judges the reply by its text. Results gather in
// vectors of the thread's own and are merged under a mutex when it finishes. After the join, main
// sorts the merged times and prints the totals.
std::string Frame(const std::vector<std::string>& lines) {
    std::string out = std::to_string(lines.size()) + "\r\n";
    for (const auto& l : lines)
        out += l + "\r\n";
    return out;
}

// One exchange from `source`; the reply, or empty on any error.
std::string Exchange(const std::string& source, int port, const std::string& request) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    // A server that stalls for 10 seconds makes recv fail, so a thread cannot hang on one reply.
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // The port stays 0, so the system picks a free one; only the source address is fixed, and bind
    // must come before connect for that.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    std::string reply;
    // The socket blocks, so a send that takes less than the whole request is treated as a failure
    // and nothing is read.
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[65536];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
            reply.append(buf, static_cast<std::size_t>(n));
        // A timeout or reset in mid-reply drops what was read, so that the caller sees an error
        // and not half a reply.
        if (n < 0) reply.clear();
    }
    close(fd);
    return reply;
}

// A kind's place in kKinds is its number: RequestOf switches on it and the results are indexed by
// it, so a new or moved entry needs the same change there. The weights add up to 100, matching the
// range of the roll.
struct TKind {
    const char* Name;
    int Weight;
};

// Every request of the wire protocol, with its share of the mix.
constexpr TKind kKinds[] = {{"download", 40}, {"upload", 15}, {"vote", 12},       {"forum-read", 10},
                            {"forum-post", 10}, {"poll-request", 5}, {"update-info", 4}, {"server-message", 4}};
constexpr int kKindCount = static_cast<int>(sizeof kKinds / sizeof kKinds[0]);

// Walks the table, taking off each weight that the roll passes: 57 becomes 17 after download and 2
// after upload, which is below 12, so it is a vote. Rolls 55 to 66 end there. With weights adding
// up to 100, a roll of 0 to 99 never reaches the last return.
int PickKind(int roll) {
    for (int k = 0; k < kKindCount; ++k) {
        if (roll < kKinds[k].Weight) return k;
        roll -= kKinds[k].Weight;
    }
    return 0;
}

// The tag joins thread and request number, so no two requests of a run share an item or question
// text. The case numbers follow the order of kKinds.
std::string RequestOf(int kind, int t, long long n, long long poll) {
    const std::string tag = std::to_string(t) + "-" + std::to_string(n);
    switch (kind) {
    case 0:
        return Frame({"RETRIEVE REQUEST"});
    case 1:
        return Frame({"STORE REQUEST", "bench", "item " + tag, std::to_string(n % 2)});
    case 2:
        // Alternates between 2 for odd n and 1 for even n.
        return Frame({"VOTE", std::to_string(poll), std::to_string(1 + n % 2), "bench"});
    case 3:
        return Frame({".VERO COMPLETE GET"});
    case 4:
        return Frame({"STORE MESSAGE", "0", "bench", "0", "Normal", "Load", "A message.", "EOF"});
    case 5:
        return Frame({"REQUEST POLL", "Soak question " + tag + "?", "yes", "no"});
    case 6:
        return Frame({"UPDATE INFO"});
    default:
        return Frame({"RETRIEVE MESSAGE"});
    }
}

// Kept once per thread and kind, then summed. Latencies holds failed exchanges too, and Refused
// counts replies that were not errors.
struct TKindResult {
    std::vector<double> Latencies;
    long long Errors = 0;
    long long Refused = 0;
};

// Sorts the caller's vector in place and picks by rank: for 200 values and p = 0.99 that is index
// 198. The min keeps p = 1 inside the vector, and an empty one gives 0.
double Percentile(std::vector<double>& v, double p) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> ports;
    int threads = 32;
    double duration = 10;
    long long poll = 1;
    bool perKind = false;
    // Steps over name and value together; an unknown name is passed over with its value.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--ports") {
            // Cuts the list at the commas. For the last port find returns npos, so substr takes
            // the rest and p jumps to the end.
            for (std::size_t p = 0; p < v.size();) {
                std::size_t comma = v.find(',', p);
                ports.push_back(std::atoi(v.substr(p, comma - p).c_str()));
                p = comma == std::string::npos ? v.size() : comma + 1;
            }
        } else if (a == "--threads") {
            threads = std::atoi(v.c_str());
        } else if (a == "--duration") {
            duration = std::atof(v.c_str());
        } else if (a == "--poll") {
            poll = std::atoll(v.c_str());
        } else if (a == "--per-kind") {
            perKind = v != "0";
        }
    }
    if (ports.empty()) {
        std::fprintf(stderr, "usage: %s --ports P1[,P2] [--threads T] [--duration S] [--poll ID] [--per-kind 1]\n",
                     argv[0]);
        return 2;
    }
    // The two totals are updated during the run and so are atomic; the vectors below are touched
    // only under the mutex.
    std::atomic<long long> done{0}, errors{0};
    std::mutex mutex;
    std::vector<double> latencies;
    std::vector<TKindResult> kinds(kKindCount);
    const auto end = Clock::now() + std::chrono::duration<double>(duration);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // The seed depends on the thread number alone, so a thread draws the same sequence of
            // kinds in every run, and different threads draw different ones.
            std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1);
            std::vector<double> mine;
            std::vector<TKindResult> mineByKind(kKindCount);
            long long n = 0;
            while (Clock::now() < end) {
                ++n;
                // A loopback address per request of this thread: 127.<t+1>.<n/250>.<n%250+1>.
                const std::string source = "127." + std::to_string(1 + t % 250) + "." +
                                           std::to_string((n / 250) % 250) + "." + std::to_string(1 + n % 250);
                // Adding t makes neighbouring threads start on different ports, so the servers are
                // hit evenly from the start.
                const int port = ports[static_cast<std::size_t>(n + t) % ports.size()];
                const int kind = PickKind(static_cast<int>(rng() % 100));
                const std::string request = RequestOf(kind, t, n, poll);
                // The time covers the whole exchange: socket, connect, send and reading until the
                // server closes.
                const auto start = Clock::now();
                const std::string reply = Exchange(source, port, request);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                TKindResult& k = mineByKind[static_cast<std::size_t>(kind)];
                // An empty reply stands for any failure in Exchange as well as a server that
                // closed without a word.
                if (reply.empty() || reply.find("ERROR") != std::string::npos) {
                    ++errors;
                    ++k.Errors;
                } else {
                    ++done;
                    // A refusal is an answer, so it also counts as done.
                    if (reply.find("try again later") != std::string::npos) ++k.Refused;
                }
                // Errors are timed as well, so a timeout shows in the high percentiles.
                mine.push_back(ms);
                k.Latencies.push_back(ms);
            }
            // Taken once per thread, after its last request, so the lock does not slow the load
            // itself.
            std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
            for (int k = 0; k < kKindCount; ++k) {
                auto& to = kinds[static_cast<std::size_t>(k)];
                auto& from = mineByKind[static_cast<std::size_t>(k)];
                to.Latencies.insert(to.Latencies.end(), from.Latencies.begin(), from.Latencies.end());
                to.Errors += from.Errors;
                to.Refused += from.Refused;
            }
        });
    }
    for (auto& t : pool)
        t.join();
    // Sorted once here; pct below relies on that order and only reads.
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * latencies.size()))];
    };
    std::printf("requests=%lld errors=%lld rps=%.0f p50_ms=%.2f p99_ms=%.2f\n", done.load(), errors.load(),
                static_cast<double>(done.load()) / duration, pct(0.50), pct(0.99));
    if (perKind) {
        for (int k = 0; k < kKindCount; ++k) {
            auto& r = kinds[static_cast<std::size_t>(k)];
            // Counts every attempt of this kind, errors included, while requests= in the line of
            // totals holds only the good replies.
            const auto count = static_cast<long long>(r.Latencies.size());
            const double p50 = Percentile(r.Latencies, 0.50), p99 = Percentile(r.Latencies, 0.99);
            std::printf("  %-15s requests=%lld errors=%lld refused=%lld p50_ms=%.2f p99_ms=%.2f\n", kKinds[k].Name,
                        count, r.Errors, r.Refused, p50, p99);
        }
    }
    return 0;
}
