#pragma once
// SecretStore on the freedesktop Secret Service (gnome-keyring, KeePassXC, KWallet's bridge)
// through libsecret: items of the schema "org.popwarden.Proxy" with the attribute "folder"
// naming the data folder, in the default collection.

#include "platform/SecretStore.h"

#include <chrono>
#include <memory>

namespace pw::platform {

class LibSecretStore final : public SecretStore {
  public:
    // `limit` bounds each call to the service.
    explicit LibSecretStore(std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

    bool Available() override;
    SecretLookup Lookup(const std::string& folder, std::string& secret) override;
    bool Store(const std::string& folder, const std::string& secret) override;
    bool Remove(const std::string& folder) override;

  private:
    std::chrono::milliseconds limit_;
};

std::unique_ptr<SecretStore> createLibSecretStore();

} // namespace pw::platform
