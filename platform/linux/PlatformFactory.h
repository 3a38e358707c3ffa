#pragma once
// The pieces the Linux platform is made of, for tools and benchmarks that need one of them alone.

#include "platform/WindowSystem.h"

#include <memory>
#include <string>

namespace pw::platform {

// The X11 window system with the real browsers' windows over it, read through the accessibility
// bus; nullptr with `error` set when no display opens. Its reader starts, and switches
// accessibility on for the session, at the first scan after the application object exists.
std::unique_ptr<WindowSystem> createRealBrowserX11WindowSystem(std::string& error);

} // namespace pw::platform
