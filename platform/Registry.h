#pragma once
// The registry values the program reads and writes, under their original key paths.
// Backends map them onto something real (sim: memory; linux: autostart entry, browser, folders).

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace pw::platform {

enum class RootKey { CurrentUser, LocalMachine };

// A string (or expandable string) value, or an integer value.
using RegistryValue = std::variant<std::string, std::int32_t>;

// Raised when a key cannot be opened or a value cannot be written; the message is the
// system's text for the failure.
class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Key paths use backslashes without a leading one ("Software\\Microsoft\\..."); a leading
// backslash is tolerated. Keys and value names compare without regard to case; the default
// value has the empty name.
class Registry {
public:
    virtual ~Registry() = default;

    // Opens the key, creating it (and its parents) when `create` is set; false when it does
    // not exist and was not created. Throws when creation is denied.
    virtual bool openKey(RootKey root, const std::string& key, bool create) = 0;
    // nullopt when the key or the value does not exist.
    virtual std::optional<RegistryValue> readValue(RootKey root, const std::string& key, const std::string& name) = 0;
    // Creates the key when needed. Throws ERegistryException on failure.
    virtual void writeString(RootKey root, const std::string& key, const std::string& name, const std::string& value) = 0;
    // A missing value is not an error. Throws ERegistryException on failure.
    virtual void deleteValue(RootKey root, const std::string& key, const std::string& name) = 0;
};

} // namespace pw::platform
