#pragma once
// The accessibility reader as the real-browser layer's source of frames.

#include "platform/linux/browsers/BrowserWindowPorts.h"

#include <memory>

namespace pw::platform {

// The reader runs a Qt event loop on its own thread, which needs the application object: it is
// made at the first use after the program has one (the platform comes before it), and switches
// accessibility on for the session then.
std::unique_ptr<BrowserFrameSource> createAtSpiFrameSource();

} // namespace pw::platform
