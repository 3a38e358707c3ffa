/*
 * Settles what a new process does about an instance that is already running. ProgramEntry finds
 * one through the presence query, then either brings it forward and ends, or, for an uninstall,
 * removes the start-up entry and has CloseRunningInstance shut it down. Both go through the
 * message bus, and waiting is paced by an EntryClock.
 */
#include "app/entry/ProgramEntry.h"

#include "app/entry/Messages.h"
#include "system/Win32Calls.h"

#include <chrono>
#include <thread>

namespace pw::app {

namespace {

constexpr std::uint32_t kPollLimitMs = 5000;
constexpr std::uint32_t kAfterPollMs = 500;
constexpr std::uint32_t kPollAnswerMs = 1000;

const char* const kBossQuestion = "Popwarden is running on this computer, but it is in BOSS mode!\r\r"
                                  "Would you like to restore the already running Popwarden?";
const char* const kNotClosedWarning =
    "Popwarden could *NOT* be closed by the uninstaller! Please shut it down manually and click OK.\r"
    "When manually shutting down doesn't work, click cancel. When doing that, the uninstaller will run with "
    "Popwarden running in the background.";

} // namespace

// Without a window it returns at once, so the timeout is spent only on a window that is slow to
// answer. A wrong answer counts as not running.
bool InstanceRunning(platform::MessageBus& bus, std::uint32_t timeoutMs) {
    if (!bus.findWindow(kMainWindowClass)) return false;
    auto answer = bus.sendMessage(kMainWindowClass, wm::Presence, 0, 0, timeoutMs);
    return answer && *answer == kPresenceAnswer;
}

// Keeps a reference to the system, which must outlive the clock.
EntryClock EntryClock::Of(platform::System& system) {
    return {[&system] { return system.tickCount(); }, [&system](std::uint32_t ms) { system.sleep(ms); }};
}

// The count is cut to 32 bits and wraps, so only differences between two readings mean anything.
EntryClock EntryClock::Real() {
    return {[] {
                using namespace std::chrono;
                return std::uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
            },
            [](std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }};
}

bool CloseRunningInstance(platform::MessageBus& bus, const EntryClock& clock) {
    bus.postMessage(kMainWindowClass, wm::Exit);
    const std::uint32_t posted = clock.tickCount();
    while (InstanceRunning(bus, kPollAnswerMs)) {
        // Unsigned subtraction survives the wrap: posted at 4294967000 and read at 704, it gives
        // 1000 ms. A query can itself take up to 1000 ms, so the wait may run past the limit.
        if (std::uint32_t(clock.tickCount() - posted) > kPollLimitMs) break;
        // A short pause keeps the poll from spinning a core while the instance shuts down.
        clock.sleep(10);
    }
    clock.sleep(kAfterPollMs);
    return !InstanceRunning(bus, kPollAnswerMs);
}

EntryOutcome ProgramEntry(EntryServices& s, const std::vector<std::string>& args) {
    const bool uninstall = FindSwitch(args, "-uninstall") >= 0;
    // Repeats only for an uninstall: OK on the last warning checks again, so a manual shutdown is
    // noticed, while Cancel ends the run.
    for (;;) {
        if (!InstanceRunning(s.bus)) break;
        if (!uninstall) {
            auto boss = s.bus.sendMessage(kMainWindowClass, wm::BossQuery);
            // No answer is treated like "not in boss mode" and leads to a plain restore.
            if (boss && *boss == 1) {
                if (s.dialogs.messageBox(kBossQuestion, "Confirmation", MsgIcon::Question, MsgButtons::YesNo) ==
                    MsgResult::Yes)
                    s.bus.sendMessage(kMainWindowClass, wm::ToggleBoss);
            } else {
                s.bus.sendMessage(kMainWindowClass, wm::Restore);
            }
            return EntryOutcome::End;
        }
        s.dialogs.messageBox(kStillRunningText, "Information", MsgIcon::Information);
        try {
            SetRunAtStartup(s.registry, false, kRunValueName, "");
        } catch (const std::exception&) {
            // An entry that cannot be removed must not keep the uninstaller from closing the program.
        }
        if (CloseRunningInstance(s.bus, s.clock)) return EntryOutcome::End;
        if (s.dialogs.messageBox(kNotClosedWarning, "Warning", MsgIcon::Error, MsgButtons::OkCancel) ==
            MsgResult::Cancel)
            return EntryOutcome::End;
    }
    if (uninstall) return EntryOutcome::End;
    return EntryOutcome::StartProgram;
}

} // namespace pw::app
