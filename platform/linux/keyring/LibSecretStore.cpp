#include "platform/linux/keyring/LibSecretStore.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <utility>

namespace pw::platform {

namespace {

constexpr const char* kSecretsName = "org.freedesktop.secrets";

const SecretSchema* ProxySchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.popwarden.Proxy";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = "folder";
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// GLib starts a bus of its own (dbus-launch) when the session has none; we only use one that
// is there. The order of the checks is GLib's own.
bool SessionBusConfigured() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    std::error_code ec;
    return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", ec);
}

// Runs `call` with a cancellable that is cancelled once `limit` has passed.
template <class Call> auto WithDeadline(std::chrono::milliseconds limit, Call&& call) {
    GCancellable* cancellable = g_cancellable_new();
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, limit, [&] { return done; })) g_cancellable_cancel(cancellable);
    });
    auto result = call(cancellable);
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    g_object_unref(cancellable);
    return result;
}

// The session bus GLib shares with libsecret. By default a process exits when that bus goes
// away; the program must outlive a desktop session's keyring.
GDBusConnection* SessionBus(GCancellable* cancellable) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, &error);
    if (!bus) {
        g_clear_error(&error);
        return nullptr;
    }
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    return bus;
}

bool Succeeded(GError* error) {
    if (!error) return true;
    g_error_free(error);
    return false;
}

} // namespace

LibSecretStore::LibSecretStore(std::chrono::milliseconds limit) : limit_(limit) {}

bool LibSecretStore::Available() {
    if (!SessionBusConfigured()) return false;
    return WithDeadline(limit_, [](GCancellable* cancellable) {
        GDBusConnection* bus = SessionBus(cancellable);
        if (!bus) return false;
        // Asks for an owner without starting one: an activatable keyring that nobody runs
        // would prompt for a new keyring's password.
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
            g_variant_new("(s)", kSecretsName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable, &error);
        g_object_unref(bus);
        if (!reply) {
            g_clear_error(&error);
            return false;
        }
        gboolean owned = FALSE;
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
        return owned != FALSE;
    });
}

SecretLookup LibSecretStore::Lookup(const std::string& folder, std::string& secret) {
    secret.clear();
    if (!Available()) return SecretLookup::Failed;
    return WithDeadline(limit_, [&](GCancellable* cancellable) {
        GError* error = nullptr;
        gchar* found = secret_password_lookup_nonpageable_sync(ProxySchema(), cancellable, &error, "folder",
                                                               folder.c_str(), nullptr);
        if (!Succeeded(error)) return SecretLookup::Failed;
        if (!found) return SecretLookup::Missing;
        secret = found;
        secret_password_free(found);
        return SecretLookup::Found;
    });
}

bool LibSecretStore::Store(const std::string& folder, const std::string& secret) {
    // The service keeps text up to its first NUL; such a secret stays where it can be kept whole.
    if (secret.find('\0') != std::string::npos) return false;
    if (!Available()) return false;
    const std::string label = "Popwarden proxy password (" + folder + ")";
    return WithDeadline(limit_, [&](GCancellable* cancellable) {
        GError* error = nullptr;
        gboolean stored = secret_password_store_sync(ProxySchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                     secret.c_str(), cancellable, &error, "folder", folder.c_str(),
                                                     nullptr);
        return Succeeded(error) && stored != FALSE;
    });
}

bool LibSecretStore::Remove(const std::string& folder) {
    if (!Available()) return false;
    return WithDeadline(limit_, [&](GCancellable* cancellable) {
        GError* error = nullptr;
        secret_password_clear_sync(ProxySchema(), cancellable, &error, "folder", folder.c_str(), nullptr);
        return Succeeded(error);
    });
}

std::unique_ptr<SecretStore> createLibSecretStore() {
    return std::make_unique<LibSecretStore>();
}

} // namespace pw::platform
