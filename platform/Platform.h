#pragma once
// The set of platform services one process uses, chosen by name.

#include "platform/MessageBus.h"
#include "platform/Registry.h"
#include "platform/SecretStore.h"
#include "platform/System.h"
#include "platform/WindowSystem.h"

#include <memory>
#include <string>

namespace pw::platform {

struct Platform {
    std::string Name; // "sim" or "x11"
    std::unique_ptr<System> system;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<WindowSystem> windows;
    std::unique_ptr<MessageBus> bus;
    std::unique_ptr<SecretStore> secrets; // null: no keyring on this platform
};

// Name from POPWARDEN_PLATFORM, else "x11" when DISPLAY is set, else "".
std::string defaultPlatformName();

// Creates the named platform; nullptr with `error` set when it cannot run here.
// The sim platform is only ever created when named.
std::unique_ptr<Platform> createPlatform(const std::string& name, std::string& error);

} // namespace pw::platform
