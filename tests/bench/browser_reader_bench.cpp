// Time of one complete answer of the browser reader with 1, 5 and 20 windows per browser, or
// the reader polling once a second (for the CPU figures of browser_reader.sh). Runs inside
// tests/support/browsers.sh run --chromium --firefox.
//   pw_browser_reader_bench answer [counts...]   (default 1 5 20)
//   pw_browser_reader_bench poll SECONDS
#include "platform/linux/atspi/AtSpiBrowserReader.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace pw;
using namespace pw::platform;
using Clock = std::chrono::steady_clock;

namespace {

// An unset variable reads as an empty text, which the callers parse as process id 0 and then leave
// out.
std::string Env(const char* n) {
    const char* v = std::getenv(n);
    return v ? v : "";
}

// Waits for the next answer; false after the deadline.
bool NextAnswer(AtSpiBrowserReader& r, int ms) {
    pollfd p{r.changeDescriptor(), POLLIN, 0};
    // A timeout (0) and a failed poll (-1) both count as no answer.
    const bool ok = ::poll(&p, 1, ms) > 0;
    r.takeAnswers();
    return ok;
}

// Counts the windows whose address the reader already knows; a process without a frame list counts
// as 0.
std::size_t KnownFrames(AtSpiBrowserReader& r, ProcessId pid) {
    auto f = r.frames(pid);
    return f ? std::size_t(std::count_if(f->begin(), f->end(), [](const auto& x) { return x.addressKnown; })) : 0;
}

// For each browser with a process id, opens windows up to each count, waits until the reader knows
// all their addresses, then times 30 requests. Windows stay open from one count to the next, so
// the counts should ascend: 1, 5, 20 opens none, then 4, then 15.
int Answer(const std::vector<int>& counts) {
    struct B {
        const char* name;
        ProcessId pid;
    } browsers[] = {{"chromium", std::strtoull(Env("PW_CHROMIUM_PID").c_str(), nullptr, 10)},
                    {"firefox", std::strtoull(Env("PW_FIREFOX_PID").c_str(), nullptr, 10)}};
    AtSpiBrowserReader reader;
    std::printf("%-9s %7s %10s %10s %10s\n", "browser", "windows", "median ms", "max ms", "answers");
    for (const auto& b : browsers) {
        if (!b.pid) continue;
        int opened = 1; // the start window
        for (int target : counts) {
            while (opened < target) {
                // The command goes through a shell; the single quotes keep it from treating the
                // question mark in the address as a wildcard.
                const std::string cmd = Env("PW_BROWSERS") + " open " + b.name + " '" + Env("PW_HTTP_BASE") +
                                        "/page?title=Bench" + std::to_string(opened) + "'";
                if (std::system(cmd.c_str()) != 0) return 1;
                ++opened;
            }
            const auto settle = Clock::now() + std::chrono::seconds(90);
            while (KnownFrames(reader, b.pid) < std::size_t(target) && Clock::now() < settle) {
                // Asked again in each round, because one answer may come before the new windows
                // can be read.
                reader.request({b.pid});
                NextAnswer(reader, 1000);
            }
            // The loop also ends at its 90-second deadline, so the count is tested once more
            // before anything is timed.
            if (KnownFrames(reader, b.pid) < std::size_t(target)) {
                std::fprintf(stderr, "%s: only %zu of %d windows read\n", b.name, KnownFrames(reader, b.pid), target);
                return 1;
            }
            std::vector<double> ms;
            for (int i = 0; i < 30; ++i) {
                // Takes answers still waiting, such as a late one from a round that timed out,
                // before the clock starts.
                reader.takeAnswers();
                const auto t0 = Clock::now();
                reader.request({b.pid});
                // A round without an answer within five seconds is left out of the times and shows
                // only as a lower number in the answers column.
                if (!NextAnswer(reader, 5000)) continue;
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
            std::sort(ms.begin(), ms.end());
            // Relies on the sort above: with 30 times the median is index 15, the 16th smallest,
            // and the last is the maximum.
            std::printf("%-9s %7d %10.1f %10.1f %7zu/30\n", b.name, target, ms.empty() ? 0.0 : ms[ms.size() / 2],
                        ms.empty() ? 0.0 : ms.back(), ms.size());
        }
    }
    return 0;
}

int Poll(int seconds) {
    std::vector<ProcessId> pids;
    for (const char* v : {"PW_CHROMIUM_PID", "PW_FIREFOX_PID"})
        if (auto p = std::strtoull(Env(v).c_str(), nullptr, 10)) pids.push_back(p);
    AtSpiBrowserReader reader;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    auto next = Clock::now();
    while (Clock::now() < end) {
        reader.request(pids);
        // Counted from the previous due time, not from now, so small delays do not add up over the
        // run.
        next += std::chrono::seconds(1);
        while (Clock::now() < next) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            // At least 1 ms: rounding down to 0 would make the loop spin, and a negative timeout
            // would make poll wait without limit.
            NextAnswer(reader, int(std::max<long long>(left, 1)));
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "answer";
    // Any first argument other than "poll" runs the answer mode; it is taken as the mode word, so
    // counts start at the second argument.
    if (mode == "poll") return Poll(argc > 2 ? std::atoi(argv[2]) : 30);
    std::vector<int> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty()) counts = {1, 5, 20};
    return Answer(counts);
}
