#pragma once
// The set of platform services one process uses, chosen by name.

#include "platform/IdleMonitor.h"
#include "platform/MessageBus.h"
#include "platform/Registry.h"
#include "platform/SecretStore.h"
#include "platform/System.h"
#include "platform/WindowSystem.h"

#include <memory>
#include <string>

namespace pw::platform {

// How much of the desktop outside its own windows the program sees.
enum class DesktopReach {
    // X11: every window, every key pressed, the pointer.
    Everything,
    // Wayland with XWayland: the X11 programs' windows and the keys typed into them; native
    // Wayland programs show nothing, so the keys and the pointer are seen only in part.
    X11ProgramsOnly,
    // Wayland alone: the bridged browsers' pages; no keys, no pointer, no window places.
    BridgedPagesOnly,
};

struct Platform {
    std::string Name; // "sim", "x11" or "wayland"
    DesktopReach Reach = DesktopReach::Everything;
    std::unique_ptr<System> system;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<WindowSystem> windows;
    std::unique_ptr<MessageBus> bus;
    std::unique_ptr<SecretStore> secrets; // null: no keyring on this platform
    std::unique_ptr<IdleMonitor> idle;    // null: no desktop idle service is asked
};

// Name from POPWARDEN_PLATFORM, else "wayland" when WAYLAND_DISPLAY is set, else "x11" when
// DISPLAY is set, else "".
std::string defaultPlatformName();

// Creates the named platform; nullptr with `error` set when it cannot run here.
// The sim platform is only ever created when named.
std::unique_ptr<Platform> createPlatform(const std::string& name, std::string& error);

} // namespace pw::platform
