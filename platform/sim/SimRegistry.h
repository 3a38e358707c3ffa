/*
 * Implements the Registry interface with no state beyond a shared pointer to the desktop, so
 * instances on the same desktop see each other's changes.
 */
#pragma once
// The sim desktop's registry as the program sees it.

#include "platform/Registry.h"
#include "platform/sim/SimDesktop.h"

#include <memory>

namespace pw::platform::sim {

class SimRegistry : public Registry {
public:
    explicit SimRegistry(std::shared_ptr<SimDesktop> desktop);

    bool openKey(RootKey root, const std::string& key, bool create) override;
    std::optional<RegistryValue> readValue(RootKey root, const std::string& key, const std::string& name) override;
    void writeString(RootKey root, const std::string& key, const std::string& name, const std::string& value) override;
    void deleteValue(RootKey root, const std::string& key, const std::string& name) override;

private:
    // Throws ERegistryException if the key is marked as refusing writes. It takes no lock itself,
    // so call it with the desktop mutex held.
    void checkWritable(RootKey root, const std::string& key);

    std::shared_ptr<SimDesktop> desktop_;
};

} // namespace pw::platform::sim
