// The proxy password in a real Secret Service (gnome-keyring on a private session bus, started
// by tests/support/secret-service.sh), and in the file when none answers.
#include "core/Settings.h"
#include "platform/ProfileFile.h"
#include "platform/linux/keyring/LibSecretStore.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimRegistry.h"
#include "support/TempDir.h"
#include "system/Scrambler.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

using pw::TSettings;
using pw::platform::LibSecretStore;
using pw::platform::ProfileFile;
using pw::platform::SecretLookup;

namespace {

// Takes the session bus away from this process (as on a desktop without one) while it lives.
class NoSessionBus {
  public:
    NoSessionBus() : address_(Get("DBUS_SESSION_BUS_ADDRESS")), runtime_(Get("XDG_RUNTIME_DIR")) {
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
        unsetenv("XDG_RUNTIME_DIR");
    }
    ~NoSessionBus() {
        if (address_) setenv("DBUS_SESSION_BUS_ADDRESS", address_->c_str(), 1);
        if (runtime_) setenv("XDG_RUNTIME_DIR", runtime_->c_str(), 1);
    }
    NoSessionBus(const NoSessionBus&) = delete;
    NoSessionBus& operator=(const NoSessionBus&) = delete;

  private:
    static std::optional<std::string> Get(const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::optional<std::string> address_, runtime_;
};

// Stops the keyring's process while it lives: the bus still says the service is there, but
// no call is ever answered (a hung or prompting keyring).
class HungKeyring {
  public:
    HungKeyring() {
        const std::string address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        const std::filesystem::path bus = address.substr(address.find('=') + 1);
        std::ifstream(bus.parent_path() / "keyring.pid") >> pid_;
        if (pid_ > 0) ::kill(pid_, SIGSTOP);
    }
    ~HungKeyring() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
    }
    HungKeyring(const HungKeyring&) = delete;
    HungKeyring& operator=(const HungKeyring&) = delete;
    bool stopped() const { return pid_ > 0; }

  private:
    pid_t pid_ = 0;
};

class SettingsKeyringTest : public ::testing::Test {
  protected:
    SettingsKeyringTest() : desktop(std::make_shared<pw::platform::sim::SimDesktop>()), registry(desktop) {}

    void SetUp() override {
        ASSERT_TRUE(keyring.Available()) << "no Secret Service on DBUS_SESSION_BUS_ADDRESS (run through ctest)";
        for (const char* user : {"a", "b"})
            std::filesystem::create_directories(folder(user));
    }
    void TearDown() override {
        for (const char* user : {"a", "b"})
            keyring.Remove(folder(user));
    }

    std::string folder(const std::string& user = "a") const { return (dir.path() / "settings" / user).string(); }
    std::string ini(const std::string& user = "a") const { return folder(user) + "/Popwarden.ini"; }
    std::unique_ptr<TSettings> create(const std::string& user = "a") {
        return std::make_unique<TSettings>(ini(user), dir.path().string() + "/", registry, &keyring);
    }
    std::optional<std::string> stored(const char* key, const std::string& user = "a") const {
        return ProfileFile(ini(user)).readValue("Connection", key);
    }
    std::string inKeyring(const std::string& user = "a") {
        std::string secret;
        keyring.Lookup(folder(user), secret);
        return secret;
    }
    void save(const std::string& pass, const std::string& user = "a") {
        auto s = create(user);
        s->SetProxyPass(pass);
        s->Save();
    }

    pw::test::TempDir dir;
    std::shared_ptr<pw::platform::sim::SimDesktop> desktop;
    pw::platform::sim::SimRegistry registry;
    LibSecretStore keyring;
};

} // namespace

TEST_F(SettingsKeyringTest, ThePasswordGoesToTheKeyringOfItsOwnFolderAndNeverIntoTheFile) {
    save("sec ret \xC3\xBC", "a");
    save("other", "b");

    for (auto [user, pass] : {std::pair<std::string, std::string>{"a", "sec ret \xC3\xBC"}, {"b", "other"}}) {
        EXPECT_EQ(stored("Proxy pass", user), "") << user;
        EXPECT_EQ(stored(TSettings::kPassLocationKey, user), TSettings::kPassInKeyring) << user;
        const std::string bytes = dir.read("settings/" + user + "/Popwarden.ini");
        EXPECT_EQ(bytes.find(pass), std::string::npos) << user;
        EXPECT_EQ(bytes.find(pw::ScrambleText(pass)), std::string::npos) << user;
        EXPECT_EQ(inKeyring(user), pass) << user;
        auto again = create(user);
        EXPECT_EQ(again->ProxyPass(), pass) << user;
        EXPECT_EQ(again->PasswordWarning(), "") << user;
    }
}

TEST_F(SettingsKeyringTest, AnOldFileIsReadAndMovesToTheKeyringOnTheNextSave) {
    ProfileFile(ini()).writeString("Connection", "Proxy pass", pw::ScrambleText("old one"));
    auto s = create();
    EXPECT_EQ(s->ProxyPass(), "old one");
    EXPECT_EQ(s->PasswordWarning(), "");
    s->Save();
    EXPECT_EQ(stored("Proxy pass"), "");
    EXPECT_EQ(stored(TSettings::kPassLocationKey), TSettings::kPassInKeyring);
    EXPECT_EQ(inKeyring(), "old one");
    EXPECT_EQ(create()->ProxyPass(), "old one");
}

TEST_F(SettingsKeyringTest, WithoutAKeyringThePasswordStaysScrambledInTheFileAndMovesLater) {
    {
        NoSessionBus gone;
        EXPECT_FALSE(keyring.Available());
        save("pw one");
        EXPECT_EQ(stored("Proxy pass"), pw::ScrambleText("pw one"));
        EXPECT_EQ(stored(TSettings::kPassLocationKey), std::nullopt);
        EXPECT_EQ(create()->ProxyPass(), "pw one");
    }
    // The keyring answers again: the next save moves the password there.
    auto s = create();
    EXPECT_EQ(s->ProxyPass(), "pw one");
    s->Save();
    EXPECT_EQ(stored("Proxy pass"), "");
    EXPECT_EQ(inKeyring(), "pw one");
}

TEST_F(SettingsKeyringTest, AKeyringThatIsGoneLeavesNoPasswordOnceButLosesNothing) {
    save("kept");
    {
        NoSessionBus gone;
        auto s = create();
        EXPECT_EQ(s->ProxyPass(), "");
        EXPECT_NE(s->PasswordWarning().find("not running"), std::string::npos) << s->PasswordWarning();
        // Saves in the meantime (counters, other settings) keep pointing to the keyring.
        s->SetLaunches(7);
        s->Save();
        EXPECT_EQ(stored(TSettings::kPassLocationKey), TSettings::kPassInKeyring);
        EXPECT_EQ(stored("Proxy pass"), "");
    }
    auto back = create();
    EXPECT_EQ(back->ProxyPass(), "kept");
    EXPECT_EQ(back->Launches(), 7);
    EXPECT_EQ(back->PasswordWarning(), "");
}

TEST_F(SettingsKeyringTest, APasswordTypedWhileTheKeyringIsGoneWinsOverTheOldOne) {
    save("old");
    {
        NoSessionBus gone;
        auto s = create();
        s->SetProxyPass("new");
        s->Save();
        EXPECT_EQ(stored("Proxy pass"), pw::ScrambleText("new"));
        EXPECT_EQ(stored(TSettings::kPassLocationKey), std::nullopt);
    }
    auto s = create();
    EXPECT_EQ(s->ProxyPass(), "new");
    s->Save();
    EXPECT_EQ(inKeyring(), "new");
    EXPECT_EQ(create()->ProxyPass(), "new");
}

TEST_F(SettingsKeyringTest, AMissingSecretGivesAnEmptyPasswordAndAWarningNamingTheFolder) {
    ProfileFile file(ini());
    file.writeString("Connection", "Proxy pass", "");
    file.writeString("Connection", TSettings::kPassLocationKey, TSettings::kPassInKeyring);
    auto s = create();
    EXPECT_EQ(s->ProxyPass(), "");
    EXPECT_NE(s->PasswordWarning().find(folder()), std::string::npos) << s->PasswordWarning();
    // Until a password is typed the file keeps pointing to the keyring.
    s->Save();
    EXPECT_EQ(stored(TSettings::kPassLocationKey), TSettings::kPassInKeyring);
    s->SetProxyPass("typed");
    s->Save();
    EXPECT_EQ(create()->ProxyPass(), "typed");
    EXPECT_EQ(create()->PasswordWarning(), "");
}

TEST_F(SettingsKeyringTest, AnEmptyPasswordLeavesTheKeyring) {
    save("to go");
    save("");
    EXPECT_EQ(stored(TSettings::kPassLocationKey), std::nullopt);
    std::string secret;
    EXPECT_EQ(keyring.Lookup(folder(), secret), SecretLookup::Missing);
    EXPECT_EQ(create()->ProxyPass(), "");
}

TEST_F(SettingsKeyringTest, AKeyringThatDoesNotAnswerNeitherBlocksNorCostsThePassword) {
    save("kept");
    {
        HungKeyring hung;
        ASSERT_TRUE(hung.stopped());
        auto s = create();
        EXPECT_EQ(s->ProxyPass(), "");
        EXPECT_NE(s->PasswordWarning().find("did not give"), std::string::npos) << s->PasswordWarning();
        s->SetLaunches(3);
        s->Save();
        EXPECT_EQ(stored(TSettings::kPassLocationKey), TSettings::kPassInKeyring);

        // A password typed meanwhile cannot go to the keyring: the file keeps it.
        s->SetProxyPass("typed");
        s->Save();
        EXPECT_EQ(stored("Proxy pass"), pw::ScrambleText("typed"));
        EXPECT_EQ(stored(TSettings::kPassLocationKey), std::nullopt);
    }
    auto back = create();
    EXPECT_EQ(back->ProxyPass(), "typed");
    EXPECT_EQ(back->Launches(), 3);
}
