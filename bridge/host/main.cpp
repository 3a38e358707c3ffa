// popwarden-bridge: the native messaging host of Popwarden's browser extension. The browser
// starts it; it is not meant to be run by hand.
#include "bridge/host/BridgeHost.h"
#include "platform/linux/bus/UnixMessageBus.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

void NonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

} // namespace

int main(int argc, char** argv) {
    // Chromium passes the caller's origin, Firefox the manifest's path and the extension's id.
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0)) {
        std::printf("popwarden-bridge %s: Popwarden's native messaging host, started by the browser for the\n"
                    "Popwarden Bridge extension. Install it with: popwarden --install-browser-bridge\n",
                    PW_VERSION);
        return 0;
    }
    std::signal(SIGPIPE, SIG_IGN);
    // Writes to the browser never block the loop (reads wait in poll anyway).
    NonBlocking(1);
    pw::platform::UnixMessageBus bus;
    pw::bridge_host::TBridgeHost host(0, 1, [&bus] { return bus.connectStream("PopwardenBridge", 500); });
    return host.Run();
}
