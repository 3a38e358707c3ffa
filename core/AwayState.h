#pragma once
// Whether the user is at the computer: the key hook module reports keys, the scan tick mouse
// travel; where no key watcher sees every key (Wayland), the desktop's idle service says how
// long nobody touched anything. Notices are queued while the user is away and offered on return.

#include <cstdint>
#include <optional>

namespace pw {

namespace platform {
class IdleMonitor;
class System;
} // namespace platform

class TAwayState {
  public:
    static constexpr std::uint32_t kAwayAfterMs = 300000;

    explicit TAwayState(platform::System& system) : System_(system) {}

    // Without the key hook module nobody reports keys, so the user never counts as away,
    // unless the desktop's idle service answers.
    bool HookLoaded() const { return HookLoaded_; }
    void SetHookLoaded(bool loaded) { HookLoaded_ = loaded; }
    // The desktop's idle service, asked at every tick; null: none is asked.
    void SetDesktopIdle(platform::IdleMonitor* monitor) { Desktop_ = monitor; }
    bool AsksDesktop() const { return Desktop_ != nullptr; }

    // More than five minutes since the last activity (tick count difference, wrapping). The
    // last activity starts at 0, so right after start the user counts as away until the
    // first activity arrives (with the key hook module; the desktop's first answer says it).
    bool IsAway() const;
    // User activity (WM_USER+6): sets the returned flag when the user was away.
    void UserActivity();
    // Every tick: takes the desktop's idle time when its service answers. Activity it reports
    // counts as the key hook module's does; a service that stops answering leaves the keys
    // alone to tell (none: present).
    void PollDesktop();

    std::uint32_t LastActivity() const { return LastActivity_; }
    // Set on return from being away; the scan tick clears it.
    bool Returned() const { return Returned_; }
    void ClearReturned() { Returned_ = false; }

  private:
    void DesktopIdle(std::optional<std::uint32_t> idleMs);

    platform::System& System_;
    platform::IdleMonitor* Desktop_ = nullptr;
    bool HookLoaded_ = false;
    bool DesktopAnswers_ = false;
    std::uint32_t LastActivity_ = 0;
    bool Returned_ = false;
};

} // namespace pw
