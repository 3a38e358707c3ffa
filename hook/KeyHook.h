#pragma once
// The key hook module's state: the boss key from the settings file, the keyboard watcher, and
// the messages it sends the main window over the program's message bus (as every other
// process does), so they reach the window's UI thread one at a time.

#include "hook/KeyCombos.h"
#include "hook/RecordWatcher.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace pw::platform {
class MessageBus;
}

namespace pw::hook {

class TKeyHook {
  public:
    // How long a smart key waits for the main window to say whether the smart keys are on: a
    // window busy for a moment still gets it. The question is asked again every kQueryTryMs (a
    // question answered late does no harm), so that Unhook never waits longer than one try.
    static constexpr std::uint32_t kQueryPatienceMs = 5000;
    static constexpr std::uint32_t kQueryTryMs = 250;

    TKeyHook();
    ~TKeyHook();

    void Init(std::uint64_t window, void* settings);
    void SetSettings(const std::string& settingsFile);
    // Starts the watcher; false when the display cannot be watched.
    bool Hook();
    void Unhook();
    // Whether the keyboard is watched now, and why not when it is not.
    bool Watching() const { return Watcher_ && Watcher_->Running(); }
    std::string WatchProblem() const;

    // A key event as the watcher reports it (public for the tests).
    void KeyEvent(std::uint8_t keycode, bool pressed, std::span<const std::uint32_t> keysyms);

  private:
    void Tell(TKeyAction action);
    bool SmartKeysOn();

    std::mutex Mutex_; // Combos_ is reached from the watcher's thread and the program's
    TKeyCombos Combos_;
    std::unique_ptr<platform::MessageBus> Bus_;
    std::unique_ptr<TRecordWatcher> Watcher_;
    std::string StartError_; // why the last Hook could not watch
    std::atomic<bool> Stopping_{false};
};

} // namespace pw::hook
