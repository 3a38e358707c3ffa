#include "hook/KeyHook.h"

#include "hook/HookSettings.h"
#include "platform/linux/bus/UnixMessageBus.h"
#include "system/MainWindowMessages.h"

#include <chrono>
#include <cstdio>

namespace pw::hook {

TKeyHook::TKeyHook() : Bus_(std::make_unique<platform::UnixMessageBus>()) {}

TKeyHook::~TKeyHook() {
    Unhook();
}

void TKeyHook::Init(std::uint64_t, void*) {
    // The main window is found by its class on the bus; its settings object is not ours to read.
}

void TKeyHook::SetSettings(const std::string& settingsFile) {
    const TBossKeySetting boss = ReadBossKeySetting(settingsFile);
    std::lock_guard lock(Mutex_);
    Combos_.SetBossKey(boss);
}

bool TKeyHook::Hook() {
    if (Watcher_ && Watcher_->Running()) return true;
    Unhook();
    Stopping_ = false;
    std::string error;
    Watcher_ = TRecordWatcher::Start(
        [this](std::uint8_t keycode, bool pressed, std::span<const std::uint32_t> keysyms) {
            // Nothing may end the watcher's thread, which would end the program.
            try {
                KeyEvent(keycode, pressed, keysyms);
            } catch (...) {
            }
        },
        error);
    StartError_ = Watcher_ ? std::string() : error;
    if (!Watcher_) std::fprintf(stderr, "PW_KeyHook: %s; the keyboard is not watched.\n", error.c_str());
    return Watcher_ != nullptr;
}

std::string TKeyHook::WatchProblem() const {
    if (Watching()) return {};
    if (!Watcher_ && !StartError_.empty()) return StartError_;
    return Watcher_ ? "the display's key stream has ended" : "the keyboard is not watched";
}

void TKeyHook::Unhook() {
    Stopping_ = true;
    Watcher_.reset();
}

void TKeyHook::KeyEvent(std::uint8_t keycode, bool pressed, std::span<const std::uint32_t> keysyms) {
    std::vector<TKeyAction> actions;
    {
        std::lock_guard lock(Mutex_);
        actions = Combos_.KeyEvent(keycode, pressed, IdentifyKey(keysyms), TKeyCombos::Clock::now());
    }
    for (const TKeyAction a : actions)
        Tell(a);
}

void TKeyHook::Tell(TKeyAction action) {
    std::uint32_t message = 0;
    switch (action) {
    case TKeyAction::Activity:
        Bus_->postMessage(kMainWindowClass, wm::UserActivity);
        return;
    case TKeyAction::BossKey:
        Bus_->postMessage(kMainWindowClass, wm::ToggleBoss);
        return;
    case TKeyAction::SmartKill:
        message = wm::KillForeground;
        break;
    case TKeyAction::SmartAddToList:
        message = wm::AddForegroundUrl;
        break;
    case TKeyAction::SmartUndo:
        message = wm::UndoLastKill;
        break;
    }
    // Only the switch is waited for; the smart key itself is posted: the window may open a
    // dialog for it, and the watcher must not wait on that.
    if (SmartKeysOn()) Bus_->postMessage(kMainWindowClass, message);
}

bool TKeyHook::SmartKeysOn() {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kQueryPatienceMs);
    while (!Stopping_) {
        const auto asked = std::chrono::steady_clock::now();
        const auto answer = Bus_->sendMessage(kMainWindowClass, wm::SmartKeysQuery, 0, 0, kQueryTryMs);
        if (answer) return *answer == 1;
        const auto now = std::chrono::steady_clock::now();
        // Refused at once: no window to ask, not a busy one.
        if (now - asked < std::chrono::milliseconds(kQueryTryMs / 2) || now >= giveUp) return false;
    }
    return false;
}

} // namespace pw::hook
