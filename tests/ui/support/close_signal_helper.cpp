// A program on the application object whose close never comes, for the termination-signal test:
//   close_signal_helper hung    the main thread hangs while the application object stands
//   close_signal_helper after   the application object is gone and the program still runs
// Each prints "ready" once a termination signal may come.
#include "ui/PwApplication.h"

#include <cstdio>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hung") {
        pw::app::TPwApplication app(argc, argv);
        app.WatchTerminationSignals([] {});
        std::puts("ready");
        std::fflush(stdout);
        for (;;)
            ::pause(); // no event loop ever runs again
    }
    if (mode == "after") {
        {
            pw::app::TPwApplication app(argc, argv);
            app.WatchTerminationSignals([] {});
        }
        std::puts("ready");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    return 2;
}
