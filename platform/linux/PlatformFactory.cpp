/*
 * Chooses a desktop backend by name and assembles a Platform around it. defaultPlatformName takes
 * a name from the environment; createPlatform turns a name into a simulated, X11 or Wayland
 * platform, or into nullptr with an error text. The X11 windows are built in layers: the X11
 * window system, the real browsers over it, the bridge over both. The message bus is created first
 * because the bridge layer is handed its address, and both then move into the Platform.
 */
#include "platform/linux/PlatformFactory.h"

#include "platform/Platform.h"

#include "platform/linux/keyring/LibSecretStore.h"
#include "platform/linux/session/DesktopIdleMonitor.h"
#include "platform/linux/LinuxRegistry.h"
#include "platform/linux/NoWindows.h"
#include "platform/linux/PosixSystem.h"
#include "platform/linux/bus/UnixMessageBus.h"
#include "platform/linux/atspi/AtSpiFrameSource.h"
#include "platform/linux/bridge/BridgeBrowserWindows.h"
#include "platform/linux/browsers/RealBrowserWindows.h"
#include "platform/linux/x11/X11WindowSystem.h"
#include "platform/sim/SimPlatform.h"

#include <cstdlib>

namespace pw::platform {

namespace {

// Unset and set-but-empty both come back as an empty string, so callers test only empty().
std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::unique_ptr<Platform> makePlatform(const char* name, DesktopReach reach, std::unique_ptr<UnixMessageBus> bus,
                                       std::unique_ptr<WindowSystem> windows) {
    auto platform = std::make_unique<Platform>();
    platform->Name = name;
    platform->Reach = reach;
    platform->system = std::make_unique<linux_backend::PosixSystem>();
    platform->registry = std::make_unique<linux_backend::LinuxRegistry>();
    platform->windows = std::move(windows);
    platform->bus = std::move(bus);
    platform->secrets = createLibSecretStore();
    platform->idle = createDesktopIdleMonitor();
    return platform;
}

std::unique_ptr<Platform> createX11Platform(std::string& error) {
    auto bus = std::make_unique<UnixMessageBus>();
    // Built before the bus is moved: the move hands over ownership but leaves the bus object, and
    // so the address given here, where it is.
    auto windows = createBridgedX11WindowSystem(*bus, error);
    if (!windows) return nullptr;
    return makePlatform("x11", DesktopReach::Everything, std::move(bus), std::move(windows));
}

// A Wayland session shows no program another's windows nor the keys typed into them: browsers'
// pages come through their bridge alone. X11 programs under XWayland are still read when it runs.
std::unique_ptr<Platform> createWaylandPlatform() {
    auto bus = std::make_unique<UnixMessageBus>();
    std::string error;
    std::unique_ptr<WindowSystem> windows;
    // A DISPLAY that does not open is no failure here: the local error text is dropped and the
    // session goes on with bridged pages alone.
    if (!environment("DISPLAY").empty()) windows = createBridgedX11WindowSystem(*bus, error);
    // Taken before the fallback below fills windows, after which the pointer would be set in both
    // cases.
    const DesktopReach reach = windows ? DesktopReach::X11ProgramsOnly : DesktopReach::BridgedPagesOnly;
    if (!windows) windows = std::make_unique<BridgeBrowserWindows>(std::make_unique<NoWindows>(), bus.get(),
                                                                   BridgeBrowserWindows::Options{});
    return makePlatform("wayland", reach, std::move(bus), std::move(windows));
}

} // namespace

std::unique_ptr<WindowSystem> createRealBrowserX11WindowSystem(std::string& error) {
    auto x11 = X11WindowSystem::create(nullptr, error);
    if (!x11) return nullptr;
    // Bound before the move, which empties x11; the object itself stays put and passes to the
    // RealBrowserWindows that is given the reference.
    BrowserClientFacts& facts = *x11;
    return std::make_unique<RealBrowserWindows>(std::move(x11), facts, createAtSpiFrameSource());
}

std::unique_ptr<WindowSystem> createBridgedX11WindowSystem(UnixMessageBus& bus, std::string& error) {
    auto outside = createRealBrowserX11WindowSystem(error);
    if (!outside) return nullptr;
    // The cast is unchecked and holds only while createRealBrowserX11WindowSystem returns a
    // RealBrowserWindows. The raw pointer stays good after the move of outside, since the bridge
    // layer takes over the same object.
    auto* real = static_cast<RealBrowserWindows*>(outside.get());
    BridgeBrowserWindows::Options options;
    options.skipProcesses = [real](const std::set<ProcessId>& pids) { real->setSkippedProcesses(pids); };
    return std::make_unique<BridgeBrowserWindows>(std::move(outside), &bus, std::move(options));
}

// The explicit variable wins, then Wayland: with WAYLAND_DISPLAY and DISPLAY both set, as under
// XWayland, the answer is "wayland".
std::string defaultPlatformName() {
    if (auto name = environment("POPWARDEN_PLATFORM"); !name.empty()) return name;
    if (!environment("WAYLAND_DISPLAY").empty()) return "wayland";
    if (!environment("DISPLAY").empty()) return "x11";
    return "";
}

std::unique_ptr<Platform> createPlatform(const std::string& name, std::string& error) {
    error.clear();
    if (name == "sim") {
        auto platform = sim::createSimPlatform();
        if (!platform) error = "The simulated desktop could not be created.";
        return platform;
    }
    if (name == "x11") return createX11Platform(error);
    if (name == "wayland") return createWaylandPlatform();
    if (name.empty())
        error = "No usable platform: neither WAYLAND_DISPLAY nor DISPLAY is set and POPWARDEN_PLATFORM does not name one "
                "(\"wayland\", \"x11\" or \"sim\").";
    else
        error = "Unknown platform \"" + name + "\" in POPWARDEN_PLATFORM; use \"wayland\", \"x11\" or \"sim\".";
    return nullptr;
}

} // namespace pw::platform
