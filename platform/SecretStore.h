#pragma once
// The desktop's keyring, holding one secret per data folder (the proxy password), so the
// settings file does not have to. Every call is bounded in time: a keyring that hangs, prompts
// or is locked gives a failure, never a blocked caller.

#include <string>

namespace pw::platform {

enum class SecretLookup { Found, Missing, Failed };

class SecretStore {
  public:
    virtual ~SecretStore() = default;
    // Whether a keyring answers now. Asked before each write, so one that starts later is used.
    virtual bool Available() = 0;
    virtual SecretLookup Lookup(const std::string& folder, std::string& secret) = 0;
    virtual bool Store(const std::string& folder, const std::string& secret) = 0;
    virtual bool Remove(const std::string& folder) = 0;
};

} // namespace pw::platform
