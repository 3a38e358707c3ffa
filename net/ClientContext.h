#pragma once
// Everything the server client works with, owned by the main window and handed to every
// request it starts.

#include "base/DateTime.h"
#include "core/NoticesPort.h"
#include "net/ClientPorts.h"

#include <functional>
#include <string>

namespace pw {

class TSettings;
class TBLEXItems;
class Dialogs;

// Time limits of the exchange. The defaults are the program's; tests shorten them.
struct TNetTiming {
    int ConnectTimeoutMs = 15000;
    int ReplyLimitMs = 30000; // first line and file-name line of a reply
    int LineLimitMs = 5000;   // each counted line
    int MaxSilenceMs = 30000; // counted lines that time out, together: later lines are taken as empty at once
    int StreamIdleMs = 60000; // a stream body that stops arriving for this long is given up
};

struct TClientContext {
    TSettings* Settings = nullptr;
    std::string ProgramFolder;
    TBLEXItems* CaptionBlacklist = nullptr;
    TBLEXItems* URLBlacklist = nullptr;

    MainThread* mainThread = nullptr;
    Notices* notices = nullptr;
    ClientWindow* window = nullptr;
    Dialogs* dialogs = nullptr;
    InputDialog* input = nullptr;
    VeroTextReceiver* vero = nullptr; // may be empty: the forum texts are then dropped
    WaitWindowFactory waitWindow;     // may be empty

    // The away test (key hook module loaded and no input for 300000 ms).
    std::function<bool()> IsAway;
    std::function<TDateTime()> Now;

    TNetTiming Timing;
};

} // namespace pw
