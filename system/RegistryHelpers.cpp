/*
 * Reads single registry values with two answers to a key that cannot be opened: GetIELocation
 * returns an empty text, while ReadRegistryValue throws.
 */
#include "system/RegistryHelpers.h"

namespace pw {

using platform::RootKey;

std::string GetIELocation(platform::Registry& registry) {
    static const std::string kKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
    try {
        if (!registry.openKey(RootKey::LocalMachine, kKey, false)) return "";
        auto value = registry.readValue(RootKey::LocalMachine, kKey, "");
        if (!value) return "";
        if (auto* text = std::get_if<std::string>(&*value)) return *text;
        // A value that is not text counts as no location.
        return "";
    } catch (const platform::ERegistryException&) {
        // A key that cannot be opened counts as missing.
        return "";
    }
}

void ReadRegistryValue(platform::Registry& registry, RootKey root, const std::string& key, const std::string& name,
                       std::optional<platform::RegistryValue>& out) {
    if (!registry.openKey(root, key, false))
        throw platform::ERegistryException("The system cannot find the file specified");
    // Assigns only a value that was found, so a caller can preset `out` with a default or test it
    // for emptiness.
    if (auto value = registry.readValue(root, key, name)) out = *value;
}

} // namespace pw
