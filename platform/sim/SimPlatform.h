#pragma once
// The sim platform: every service a view onto one SimDesktop.
//
//   auto platform = pw::platform::sim::createSimPlatform();
//   auto& desktop = pw::platform::sim::desktopOf(*platform);
//   auto second = pw::platform::sim::createSimPlatform(desktop.shared_from_this()); // another process

#include "platform/Platform.h"
#include "platform/sim/SimDesktop.h"

#include <memory>

namespace pw::platform::sim {

// A platform on a new desktop of its own.
std::unique_ptr<pw::platform::Platform> createSimPlatform();
// A platform on the given desktop (a further process of the same desktop).
std::unique_ptr<pw::platform::Platform> createSimPlatform(std::shared_ptr<SimDesktop> desktop);

// The desktop of a sim platform; throws std::invalid_argument for any other platform.
SimDesktop& desktopOf(pw::platform::Platform& platform);

} // namespace pw::platform::sim
