#pragma once
// The desktop's own idle time: how long nobody touched a key or the pointer anywhere in the
// session, as the desktop's idle service tells it. Where no program may watch another's keys
// (Wayland) this is the one way to tell whether the user is at the computer.

#include <cstdint>
#include <optional>

namespace pw::platform {

class IdleMonitor {
  public:
    virtual ~IdleMonitor() = default;
    // Milliseconds since the user's last key or pointer action, from the service's latest
    // answer; nullopt while no service answers. Never blocks: the service is asked in the
    // background, every few seconds at most.
    virtual std::optional<std::uint32_t> idleMs() = 0;
};

} // namespace pw::platform
