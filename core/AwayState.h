#pragma once
// Whether the user is at the computer: the key hook module reports keys, the scan tick mouse
// travel; notices are queued while the user is away and offered on return.

#include <cstdint>

namespace pw {

namespace platform {
class System;
}

class TAwayState {
  public:
    static constexpr std::uint32_t kAwayAfterMs = 300000;

    explicit TAwayState(platform::System& system) : System_(system) {}

    // Without the key hook module nobody reports keys, so the user never counts as away.
    bool HookLoaded() const { return HookLoaded_; }
    void SetHookLoaded(bool loaded) { HookLoaded_ = loaded; }

    // More than five minutes since the last activity (tick count difference, wrapping). The
    // last activity starts at 0, so right after start the user counts as away until the
    // first activity arrives.
    bool IsAway() const;
    // User activity (WM_USER+6): sets the returned flag when the user was away.
    void UserActivity();

    std::uint32_t LastActivity() const { return LastActivity_; }
    // Set on return from being away; the scan tick clears it.
    bool Returned() const { return Returned_; }
    void ClearReturned() { Returned_ = false; }

  private:
    platform::System& System_;
    bool HookLoaded_ = false;
    std::uint32_t LastActivity_ = 0;
    bool Returned_ = false;
};

} // namespace pw
