/*
 * Measures presence as ticks since the last activity, which user input and the desktop's idle
 * answers both move forward; coming back from away raises a flag.
 */
#include "core/AwayState.h"

#include "platform/IdleMonitor.h"
#include "platform/System.h"

namespace pw {

bool TAwayState::IsAway() const {
    if (!HookLoaded_ && !DesktopAnswers_) return false;
    const std::uint32_t idle = System_.tickCount() - LastActivity_;
    return idle > kAwayAfterMs;
}

void TAwayState::UserActivity() {
    // Must come before the new time is stored, which ends the away state.
    if (IsAway()) Returned_ = true;
    LastActivity_ = System_.tickCount();
}

void TAwayState::PollDesktop() {
    if (Desktop_) DesktopIdle(Desktop_->idleMs());
}

void TAwayState::DesktopIdle(std::optional<std::uint32_t> idleMs) {
    // Taken first, because IsAway also depends on DesktopAnswers_.
    const bool wasAway = IsAway();
    DesktopAnswers_ = idleMs.has_value();
    if (!idleMs) return;
    const std::uint32_t now = System_.tickCount();
    // Only ever later: a key the module reported since the desktop's answer still counts.
    if (*idleMs < now - LastActivity_) LastActivity_ = now - *idleMs;
    if (wasAway && !IsAway()) Returned_ = true;
}

} // namespace pw
