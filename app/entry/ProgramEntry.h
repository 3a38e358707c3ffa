#pragma once
// What a new process does before any window exists: hand over to a running instance,
// run the uninstall, or go on to start the program.

#include "core/Ports.h"
#include "platform/MessageBus.h"
#include "platform/Registry.h"
#include "platform/System.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pw::app {

// The clock that paces the wait for a closing instance: the platform's, or the real one when
// the other instance is a real process.
struct EntryClock {
    std::function<std::uint32_t()> tickCount;
    std::function<void(std::uint32_t ms)> sleep;
    static EntryClock Of(platform::System& system);
    static EntryClock Real();
};

struct EntryServices {
    platform::MessageBus& bus;
    platform::Registry& registry;
    EntryClock clock;
    Dialogs& dialogs;
};

enum class EntryOutcome { StartProgram, End };

// True when a window of the main class answers the presence query with 54321.
bool InstanceRunning(platform::MessageBus& bus, std::uint32_t timeoutMs = 5000);

// The single-instance check, hand-over and "-uninstall" run. `args` holds the program path first.
EntryOutcome ProgramEntry(EntryServices& s, const std::vector<std::string>& args);

// Asks a running instance to close and waits for it: posts the exit message, polls the presence
// query for up to 5000 ms, then waits 500 ms more. True when the instance is gone.
bool CloseRunningInstance(platform::MessageBus& bus, const EntryClock& clock);

} // namespace pw::app
