#include "core/AwayState.h"

#include "platform/System.h"

namespace pw {

bool TAwayState::IsAway() const {
    if (!HookLoaded_) return false;
    const std::uint32_t idle = System_.tickCount() - LastActivity_;
    return idle > kAwayAfterMs;
}

void TAwayState::UserActivity() {
    if (IsAway()) Returned_ = true;
    LastActivity_ = System_.tickCount();
}

} // namespace pw
