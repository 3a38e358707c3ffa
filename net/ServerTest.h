#pragma once
// The settings dialog's "Test server": says hello to the server ("RETRIEVE MESSAGE") and shows
// the one line it answers, logging every step.

#include "base/DateTime.h"
#include "core/Ports.h"
#include "net/SocksProxy.h"

#include <functional>
#include <string>

namespace pw {

struct TServerTestTarget {
    std::string Host;
    int Port = 80;
    TProxy Proxy; // the test goes through it, as the server requests do
};

struct TServerTestHooks {
    // Receives every log line, already stamped "[dd-mm-yyyy][hh:nn:ss] - ".
    std::function<void(const std::string&)> Log;
    std::function<TDateTime()> Now;
    // Runs pending window messages after the connection is made.
    std::function<void()> ProcessMessages;
    int ConnectTimeoutMs = 30000;
    int ReplyTimeoutMs = 10000;
};

// Returns the server's message, or an empty text when there was none. Errors are logged,
// never thrown.
std::string TestServer(const TServerTestTarget& target, Dialogs& dialogs, const TServerTestHooks& hooks);

} // namespace pw
