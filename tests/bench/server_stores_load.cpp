// Mixed load for server_stores.sh: T client threads for D seconds against one or more loopback
// servers (ports taken in turn), one request per connection, each thread from loopback
// addresses of its own so votes and uploads are real writes. Prints one key=value line.
//
//   pw_server_stores_load --ports P1[,P2...] [--threads T] [--duration S] [--poll ID]
//
// Mix: 45% download, 20% upload of a new item, 15% vote, 10% forum archive, 10% forum post.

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
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    std::string reply;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
        connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 &&
        send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buf[65536];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
            reply.append(buf, static_cast<std::size_t>(n));
        if (n < 0) reply.clear();
    }
    close(fd);
    return reply;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<int> ports;
    int threads = 32;
    double duration = 10;
    long long poll = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--ports") {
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
        }
    }
    if (ports.empty()) {
        std::fprintf(stderr, "usage: %s --ports P1[,P2] [--threads T] [--duration S] [--poll ID]\n", argv[0]);
        return 2;
    }
    std::atomic<long long> done{0}, errors{0};
    std::mutex mutex;
    std::vector<double> latencies;
    const auto end = Clock::now() + std::chrono::duration<double>(duration);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1);
            std::vector<double> mine;
            long long n = 0;
            while (Clock::now() < end) {
                ++n;
                // A loopback address per request of this thread: 127.<t+1>.<n/250>.<n%250+1>.
                const std::string source = "127." + std::to_string(1 + t % 250) + "." +
                                           std::to_string((n / 250) % 250) + "." + std::to_string(1 + n % 250);
                const int port = ports[static_cast<std::size_t>(n + t) % ports.size()];
                const int kind = static_cast<int>(rng() % 100);
                std::string request;
                if (kind < 45)
                    request = Frame({"RETRIEVE REQUEST"});
                else if (kind < 65)
                    request = Frame({"STORE REQUEST", "bench", "item " + std::to_string(t) + "-" + std::to_string(n),
                                     std::to_string(n % 2)});
                else if (kind < 80)
                    request = Frame({"VOTE", std::to_string(poll), std::to_string(1 + n % 2), "bench"});
                else if (kind < 90)
                    request = Frame({".VERO COMPLETE GET"});
                else
                    request = Frame({"STORE MESSAGE", "0", "bench", "0", "Normal", "Load", "A message.", "EOF"});
                const auto start = Clock::now();
                const std::string reply = Exchange(source, port, request);
                const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                if (reply.empty() || reply.find("ERROR") != std::string::npos)
                    ++errors;
                else
                    ++done;
                mine.push_back(ms);
            }
            std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : pool)
        t.join();
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p * latencies.size()))];
    };
    std::printf("requests=%lld errors=%lld rps=%.0f p50_ms=%.2f p99_ms=%.2f\n", done.load(), errors.load(),
                static_cast<double>(done.load()) / duration, pct(0.50), pct(0.99));
    return 0;
}
