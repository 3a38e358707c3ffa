#pragma once
// The key watcher's commands from the command line: a desktop whose keys no program may watch
// (Wayland) binds `popwarden --boss-key` and the smart keys' commands in its own keyboard
// settings, and each hands the running program the message the watcher would have sent.

#include "platform/MessageBus.h"

#include <optional>
#include <string>
#include <vector>

namespace pw::app {

enum class KeyCommand { BossKey, SmartKill, SmartUndo, SmartBlacklist };

// The command an argument names ("--boss-key", "--smart-kill", "--smart-undo",
// "--smart-blacklist"); nullopt for any other.
std::optional<KeyCommand> KeyCommandOf(const std::string& argument);

struct KeyCommandOutcome {
    int ExitCode = 0;    // 0: handed over; 1: not done
    std::string Message; // a line for stderr when not done
};

// Asks the running program whether the command is switched on (the boss key, the smart keys)
// and hands it over. Without a running program, or with the keys switched off, nothing is sent.
KeyCommandOutcome RunKeyCommand(platform::MessageBus& bus, KeyCommand command);

} // namespace pw::app
