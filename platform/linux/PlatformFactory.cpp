#include "platform/Platform.h"

#include "platform/linux/LinuxRegistry.h"
#include "platform/linux/PosixSystem.h"

#include <cstdlib>

#if __has_include("platform/sim/SimPlatform.h")
#include "platform/sim/SimPlatform.h"
#else
namespace pw::platform::sim {
std::unique_ptr<pw::platform::Platform> createSimPlatform();
}
#endif

#if __has_include("platform/linux/UnixMessageBus.h")
#include "platform/linux/UnixMessageBus.h"
#define PW_HAVE_UNIX_MESSAGE_BUS 1
#endif

namespace pw::platform {

namespace {

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::unique_ptr<WindowSystem> createX11WindowSystem(std::string& error) {
    error = "The X11 window system is not built yet; set POPWARDEN_PLATFORM=sim to run on the simulated desktop.";
    return nullptr;
}

std::unique_ptr<MessageBus> createMessageBus(std::string& error) {
#ifdef PW_HAVE_UNIX_MESSAGE_BUS
    (void)error;
    return std::make_unique<UnixMessageBus>();
#else
    error = "The message bus is not built yet.";
    return nullptr;
#endif
}

std::unique_ptr<Platform> createX11Platform(std::string& error) {
    auto windows = createX11WindowSystem(error);
    if (!windows) return nullptr;
    auto bus = createMessageBus(error);
    if (!bus) return nullptr;
    auto platform = std::make_unique<Platform>();
    platform->Name = "x11";
    platform->system = std::make_unique<linux_backend::PosixSystem>();
    platform->registry = std::make_unique<linux_backend::LinuxRegistry>();
    platform->windows = std::move(windows);
    platform->bus = std::move(bus);
    return platform;
}

} // namespace

std::string defaultPlatformName() {
    if (auto name = environment("POPWARDEN_PLATFORM"); !name.empty()) return name;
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
    if (name.empty())
        error = "No usable platform: DISPLAY is not set and POPWARDEN_PLATFORM does not name one (\"x11\" or \"sim\").";
    else
        error = "Unknown platform \"" + name + "\" in POPWARDEN_PLATFORM; use \"x11\" or \"sim\".";
    return nullptr;
}

} // namespace pw::platform
