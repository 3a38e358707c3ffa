/*
 * Reads and changes the registry table on the shared SimDesktop, taking root and key afresh on
 * each call instead of keeping an open handle. Creating, writing and deleting go through
 * checkWritable under the desktop mutex before anything is altered, so a refused change leaves the
 * table as it was.
 */
#include "platform/sim/SimRegistry.h"

#include "base/TextUtil.h"

namespace pw::platform::sim {

namespace {
using Lock = std::unique_lock<std::recursive_mutex>;
} // namespace

SimRegistry::SimRegistry(std::shared_ptr<SimDesktop> desktop) : desktop_(std::move(desktop)) {}

void SimRegistry::checkWritable(RootKey root, const std::string& key) {
    if (desktop_->registryWriteFails_.count(SimDesktop::regKeyName(root, key)))
        throw ERegistryException("Access is denied.");
}

bool SimRegistry::openKey(RootKey root, const std::string& key, bool create) {
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    if (create) {
        checkWritable(root, key); // full access is asked for when creating
        d.createRegKeyLocked(root, key);
        return true;
    }
    // Without create, this only asks whether the key exists, so a key that refuses writes can
    // still be opened.
    return d.registryKeyExists(root, key);
}

std::optional<RegistryValue> SimRegistry::readValue(RootKey root, const std::string& key, const std::string& name) {
    return desktop_->registryValue(root, key, name);
}

void SimRegistry::writeString(RootKey root, const std::string& key, const std::string& name, const std::string& value) {
    Lock lock(desktop_->m_);
    checkWritable(root, key);
    desktop_->setRegistryValue(root, key, name, value);
}

void SimRegistry::deleteValue(RootKey root, const std::string& key, const std::string& name) {
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    checkWritable(root, key);
    auto k = d.registry_.find(SimDesktop::regKeyName(root, key));
    // Value names are looked up in upper case, so "Path" and "PATH" erase the same entry. A
    // missing key or value is silently accepted.
    if (k != d.registry_.end()) k->second.values.erase(UpperCase(name));
}

} // namespace pw::platform::sim
