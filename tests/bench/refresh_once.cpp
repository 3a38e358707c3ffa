// One refresh of the browser window list on the X display, as the program's scan tick does
// it (enumeration, captions, addresses with the hung test), then exit. Timed as a whole
// process by refresh_vs_xdotool.sh.
//
//   pw_refresh_once [-v]    prints the number of browser windows; -v also each caption and URL
//   pw_refresh_once --real-browsers TICKS [WINDOWS] [-v]
//       through the real browser layer (X11 + the accessibility reader, default watched
//       browsers): waits until WINDOWS browser windows are listed with their addresses (at most
//       90 s), then runs TICKS refreshes one second apart, as the scan timer does, and prints the
//       windows listed and the time of one refresh (median, p95, max in ms). Runs inside
//       tests/support/browsers.sh (browser_reader.sh does).

#include "base/Exceptions.h"
#include "core/IEList.h"
#include "core/WindowInfo.h"
#include "platform/WatchedBrowser.h"
#include "platform/linux/PosixSystem.h"
#include "platform/linux/PlatformFactory.h"
#include "platform/linux/browsers/RealBrowserWindows.h"
#include "platform/linux/x11/X11WindowSystem.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

void PrintList(const pw::TIEList& list) {
    for (int i = 0; i < list.Count(); ++i) {
        const auto& e = list.Items(i);
        std::printf("%s\t%s\n", e.Caption.c_str(), e.URL.c_str());
    }
}

int AddressesRead(const pw::TIEList& list) {
    int n = 0;
    for (int i = 0; i < list.Count(); ++i)
        n += !list.Items(i).URL.empty() && list.Items(i).URL.front() != '(';
    return n;
}

int RealBrowsers(int ticks, int windows, bool verbose) {
    // The reader runs a Qt event loop on a thread of its own: the process needs the application object.
    int qargc = 1;
    char name[] = "pw_refresh_once";
    char* qargv[] = {name, nullptr};
    QCoreApplication app(qargc, qargv);
    std::string error;
    auto ws = pw::platform::createRealBrowserX11WindowSystem(error);
    if (!ws) {
        std::fprintf(stderr, "pw_refresh_once: %s\n", error.c_str());
        return 1;
    }
    pw::platform::linux_backend::PosixSystem system;
    pw::TIEList list(*ws, system);
    list.SetCaptionCheck("Microsoft Internet Explorer");
    std::vector<std::string> suffixes;
    for (const auto& b : pw::platform::DefaultWatchedBrowsers())
        suffixes.push_back(b.Suffix);
    list.SetBrowserSuffixes(suffixes);

    const auto settle = Clock::now() + std::chrono::seconds(90);
    do {
        list.Refresh();
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    } while (AddressesRead(list) < windows && Clock::now() < settle);
    if (AddressesRead(list) < windows) {
        std::fprintf(stderr, "pw_refresh_once: %d of %d addresses read after 90 s\n", AddressesRead(list), windows);
        PrintList(list);
        return 1;
    }

    std::vector<double> ms;
    auto next = Clock::now();
    for (int i = 0; i < ticks; ++i) {
        next += std::chrono::seconds(1);
        const auto start = Clock::now();
        list.Refresh();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_until(next);
    }
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, std::size_t(q * double(ms.size())))]; };
    std::printf("%7d %9d %10.2f %10.2f %10.2f\n", list.Count(), AddressesRead(list), at(0.5), at(0.95), ms.back());
    if (verbose) PrintList(list);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    bool verbose = false;
    int ticks = 0, windows = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0) {
            verbose = true;
        } else if (std::strcmp(argv[i], "--real-browsers") == 0 && i + 1 < argc) {
            ticks = std::max(1, std::atoi(argv[++i]));
            if (i + 1 < argc && argv[i + 1][0] != '-') windows = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: %s [--real-browsers TICKS [WINDOWS]] [-v]\n", argv[0]);
            return 2;
        }
    }
    if (ticks > 0) return RealBrowsers(ticks, windows, verbose);
    std::string error;
    auto windowSystem = pw::platform::createX11WindowSystem(error);
    if (!windowSystem) {
        std::fprintf(stderr, "pw_refresh_once: %s\n", error.c_str());
        return 1;
    }
    pw::platform::linux_backend::PosixSystem system;
    pw::TIEList list(*windowSystem, system);
    list.SetCaptionCheck("Microsoft Internet Explorer");
    try {
        list.Refresh();
    } catch (const pw::Exception& e) {
        std::fprintf(stderr, "pw_refresh_once: %s\n", e.what());
        return 1;
    }
    std::printf("%d\n", list.Count());
    if (verbose) PrintList(list);
    return 0;
}
