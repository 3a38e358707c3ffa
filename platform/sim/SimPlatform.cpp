/*
 * Builds a Platform whose system, registry, window and bus services share one SimDesktop, and
 * finds that desktop again from a finished Platform.
 */
#include "platform/sim/SimPlatform.h"

#include "platform/sim/SimMessageBus.h"
#include "platform/sim/SimRegistry.h"
#include "platform/sim/SimSystem.h"
#include "platform/sim/SimWindowSystem.h"

#include <stdexcept>

namespace pw::platform::sim {

std::unique_ptr<pw::platform::Platform> createSimPlatform() {
    return createSimPlatform(std::make_shared<SimDesktop>());
}

std::unique_ptr<pw::platform::Platform> createSimPlatform(std::shared_ptr<SimDesktop> desktop) {
    if (!desktop) throw std::invalid_argument("sim platform without a desktop");
    auto p = std::make_unique<pw::platform::Platform>();
    p->Name = "sim";
    p->system = std::make_unique<SimSystem>(desktop);
    p->registry = std::make_unique<SimRegistry>(desktop);
    p->windows = std::make_unique<SimWindowSystem>(desktop);
    p->bus = std::make_unique<SimMessageBus>(desktop);
    return p;
}

SimDesktop& desktopOf(pw::platform::Platform& platform) {
    // The concrete service type decides, not the platform's Name. A null or replaced system
    // service fails the cast and the window service is tried; if both fail, the call throws.
    if (auto* s = dynamic_cast<SimSystem*>(platform.system.get())) return *s->desktop();
    if (auto* w = dynamic_cast<SimWindowSystem*>(platform.windows.get())) return *w->desktop();
    throw std::invalid_argument("not a sim platform: " + platform.Name);
}

} // namespace pw::platform::sim
