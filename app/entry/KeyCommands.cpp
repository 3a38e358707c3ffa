#include "app/entry/KeyCommands.h"

#include "app/entry/Messages.h"
#include "app/entry/ProgramEntry.h"

namespace pw::app {

namespace {

// A program busy with a scan still answers within this; one that does not is not running for us.
constexpr std::uint32_t kAnswerMs = 5000;

const char* const kNotRunning =
    "Popwarden is not running (or does not answer), so there is nothing to hand the command to. Start it first.";

} // namespace

std::optional<KeyCommand> KeyCommandOf(const std::string& argument) {
    if (argument == "--boss-key") return KeyCommand::BossKey;
    if (argument == "--smart-kill") return KeyCommand::SmartKill;
    if (argument == "--smart-undo") return KeyCommand::SmartUndo;
    if (argument == "--smart-blacklist") return KeyCommand::SmartBlacklist;
    return std::nullopt;
}

KeyCommandOutcome RunKeyCommand(platform::MessageBus& bus, KeyCommand command) {
    if (!InstanceRunning(bus, kAnswerMs)) return {1, kNotRunning};
    if (command == KeyCommand::BossKey) {
        const auto on = bus.sendMessage(kMainWindowClass, wm::BossKeyQuery, 0, 0, kAnswerMs);
        if (!on) return {1, kNotRunning};
        // The menu command is disabled then too: the key could not bring the windows back.
        if (*on != 1) return {1, "The boss key is switched off in Popwarden's settings (General page, \"Use boss key\")."};
        if (!bus.sendMessage(kMainWindowClass, wm::ToggleBoss, 0, 0, kAnswerMs)) return {1, kNotRunning};
        return {};
    }

    const auto on = bus.sendMessage(kMainWindowClass, wm::SmartKeysQuery, 0, 0, kAnswerMs);
    if (!on) return {1, kNotRunning};
    if (*on != 1) return {1, "The smart keys are switched off in Popwarden's settings (\"Smart keys\" in its settings file)."};
    switch (command) {
    case KeyCommand::SmartKill: {
        const auto killed = bus.sendMessage(kMainWindowClass, wm::KillForeground, 0, 0, kAnswerMs);
        if (!killed) return {1, kNotRunning};
        if (*killed != 1) return {1, "The window in front is not a browser window on Popwarden's list; nothing was killed."};
        return {};
    }
    // Both may open a dialog in the program, which the command must not wait for.
    case KeyCommand::SmartUndo:
        if (!bus.postMessage(kMainWindowClass, wm::UndoLastKill)) return {1, kNotRunning};
        return {};
    case KeyCommand::SmartBlacklist:
        if (!bus.postMessage(kMainWindowClass, wm::AddForegroundUrl)) return {1, kNotRunning};
        return {};
    case KeyCommand::BossKey:
        break;
    }
    return {};
}

} // namespace pw::app
