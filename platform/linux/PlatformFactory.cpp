#include "platform/linux/PlatformFactory.h"

#include "platform/Platform.h"

#include "platform/linux/keyring/LibSecretStore.h"
#include "platform/linux/LinuxRegistry.h"
#include "platform/linux/PosixSystem.h"
#include "platform/linux/bus/UnixMessageBus.h"
#include "platform/linux/atspi/AtSpiFrameSource.h"
#include "platform/linux/browsers/RealBrowserWindows.h"
#include "platform/linux/x11/X11WindowSystem.h"
#include "platform/sim/SimPlatform.h"

#include <cstdlib>

namespace pw::platform {

namespace {

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

std::unique_ptr<Platform> createX11Platform(std::string& error) {
    auto windows = createRealBrowserX11WindowSystem(error);
    if (!windows) return nullptr;
    auto platform = std::make_unique<Platform>();
    platform->Name = "x11";
    platform->system = std::make_unique<linux_backend::PosixSystem>();
    platform->registry = std::make_unique<linux_backend::LinuxRegistry>();
    platform->windows = std::move(windows);
    platform->bus = std::make_unique<UnixMessageBus>();
    platform->secrets = createLibSecretStore();
    return platform;
}

} // namespace

std::unique_ptr<WindowSystem> createRealBrowserX11WindowSystem(std::string& error) {
    auto x11 = X11WindowSystem::create(nullptr, error);
    if (!x11) return nullptr;
    BrowserClientFacts& facts = *x11;
    return std::make_unique<RealBrowserWindows>(std::move(x11), facts, createAtSpiFrameSource());
}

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
