#pragma once
// TSettings: every preference, counter and remembered fact of the program, kept in one INI
// file per user, plus the two safe-smart lists kept in "SMBList.dat" and "SMIList.dat" beside it.

#include "platform/Registry.h"
#include "platform/SecretStore.h"
#include "platform/WatchedBrowser.h"
#include "system/BossKeyTable.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pw::platform {
class ProfileFile;
}

namespace pw {

// Position of the first line equal to `text` without regard to case, or -1.
int IndexOfText(const std::vector<std::string>& list, std::string_view text);

// Colours are stored as signed 32-bit values: high byte FF is a system colour (index in the
// low byte), otherwise red, green and blue with red in the lowest byte.
using TSettingsColour = std::int32_t;

// A watched browser as one value of the settings file: its five fields joined by '|'
// (name, WM_CLASS instance, WM_CLASS class, caption suffix, command), and back; nullopt for a
// value that is not five fields or has no name. A field cannot hold '|' or a line break.
std::string WatchedBrowserText(const platform::TWatchedBrowser& b);
std::optional<platform::TWatchedBrowser> ParseWatchedBrowser(std::string_view text);
// Why a browser cannot be stored ("" when it can): the name is empty, or a field holds '|' or
// a line break.
std::string WatchedBrowserProblem(const platform::TWatchedBrowser& b);
constexpr std::size_t kMaxWatchedBrowsers = 64;

// The settings dialog takes two digits.
constexpr std::int32_t kMaxSmartHintTimeout = 99;

// The values the file holds, with the defaults that do not depend on the installation.
struct TSettingsValues {
    std::string KillSound;
    bool UseSound = true;
    bool UseSmart = true;
    std::int32_t SmartSensitivity = 50;
    bool SmartSize = true;
    bool DisableSmartAfterAWhile = true;
    std::int32_t TimeBeforeDisabling = 5;
    std::int32_t SmartHintTimeout = 25;
    bool SmartBanner = true;
    bool DetectImagePopups = true;
    std::int32_t SmartBannerMinFactor = 3;
    std::int32_t SmartBannerMaxFactor = 5;
    bool SafeSmart = true;
    std::string IECheck = "Microsoft Internet Explorer";
    std::string IELocation;
    std::string ServerIP;
    std::int32_t ServerPort = 80;
    std::string Username = "Anonymous";
    bool SmartHints = true;
    bool UploadedOnce = false;
    bool UseBossKey = true;
    bool AutoUpdateCheck = true;
    bool SmartKeys = true;
    bool ShowTipsOnStartup = true;
    bool OnceClosed = false;
    bool ShowClosingMessage = true;
    std::int32_t Launches = 0;
    std::int32_t BlacklistsKills = 0;
    std::int32_t SmartEngineKills = 0;
    std::int32_t SystemMenuClose = 0;
    std::int32_t SystemMenuMinimize = 0;
    std::uint8_t BossKey1 = kDefaultBossModifier;
    std::int32_t BossKey2 = kDefaultBossVirtualKey;
    bool UseClassicLayout = false;
    bool AlternativeHints = false;
    TSettingsColour ListForegroundNormal = -16777208; // system colour: window text
    TSettingsColour ListForegroundSpecial = 16711680; // blue
    TSettingsColour ListBackground = -16777211;       // system colour: window background
    std::int32_t LastPollID = -1;
    std::int32_t LastPollCount = 0;
    std::uint8_t ProxyType = 0;
    std::string ProxyHost;
    std::int32_t ProxyPort = 1080;
    std::string ProxyUser;
    std::string ProxyPass; // plain in memory; in the keyring, else scrambled in the file
    std::vector<platform::TWatchedBrowser> WatchedBrowsers = platform::DefaultWatchedBrowsers();

    bool operator==(const TSettingsValues&) const = default;
};

class TSettings {
  public:
    static constexpr const char* kCloseListFile = "SMBList.dat";
    static constexpr const char* kIgnoreListFile = "SMIList.dat";
    // Beside "Proxy pass" (then empty): the password is in the keyring, under the file's folder.
    static constexpr const char* kPassLocationKey = "Proxy pass location";
    static constexpr const char* kPassInKeyring = "Secret Service";

    // Creates the folder of `fileName` with its missing parents and loads. `programFolder`
    // gives the default kill sound (<program folder>/Sounds/Kill.wav); `registry` the browser
    // location, looked up at every load; `secrets` (may be null) the keyring that keeps the
    // proxy password when it answers. Throws (EFileError) when the file cannot be written.
    TSettings(std::string fileName, std::string programFolder, platform::Registry& registry,
              platform::SecretStore* secrets = nullptr);

    // Reads every key (missing or malformed ones get their defaults), then the list files.
    // The kill sound is written straight back, so a file that cannot be written fails here.
    void Load();
    // Writes every key in table order, then the list files (their failures are ignored).
    // Throws EFileError when the INI file cannot be written.
    void Save();
    // Save/Load on another file (list files in that file's folder); FileName is restored
    // afterwards, also when the call fails.
    void SaveAs(const std::string& fileName);
    void LoadFrom(const std::string& fileName);

    // KillSound when UseSound is on, else empty.
    std::string SoundToPlay() const;

    const std::string& FileName() const { return fileName_; }
    // Why the last load has no proxy password although the file says the keyring keeps one;
    // empty when it has what the file promised.
    const std::string& PasswordWarning() const { return passWarning_; }
    const TSettingsValues& Values() const { return v_; }

    // The safe-smart lists ("caption..URL" entries); compare entries with IndexOfText.
    std::vector<std::string> SafeSmartCloseList;
    std::vector<std::string> SafeSmartIgnoreList;

    const std::string& KillSound() const { return v_.KillSound; }
    void SetKillSound(const std::string& v) { v_.KillSound = v; }
    bool UseSound() const { return v_.UseSound; }
    void SetUseSound(bool v) { v_.UseSound = v; }
    bool UseSmart() const { return v_.UseSmart; }
    void SetUseSmart(bool v) { v_.UseSmart = v; }
    std::int32_t SmartSensitivity() const { return v_.SmartSensitivity; }
    void SetSmartSensitivity(std::int32_t v) { v_.SmartSensitivity = v; }
    bool SmartSize() const { return v_.SmartSize; }
    void SetSmartSize(bool v) { v_.SmartSize = v; }
    bool DisableSmartAfterAWhile() const { return v_.DisableSmartAfterAWhile; }
    void SetDisableSmartAfterAWhile(bool v) { v_.DisableSmartAfterAWhile = v; }
    std::int32_t TimeBeforeDisabling() const { return v_.TimeBeforeDisabling; }
    void SetTimeBeforeDisabling(std::int32_t v) { v_.TimeBeforeDisabling = v; }
    // Seconds, 0 for no notice; a hand-edited file cannot make a notice that never leaves.
    std::int32_t SmartHintTimeout() const { return std::clamp(v_.SmartHintTimeout, 0, kMaxSmartHintTimeout); }
    void SetSmartHintTimeout(std::int32_t v) { v_.SmartHintTimeout = v; }
    bool SmartBanner() const { return v_.SmartBanner; }
    void SetSmartBanner(bool v) { v_.SmartBanner = v; }
    bool DetectImagePopups() const { return v_.DetectImagePopups; }
    void SetDetectImagePopups(bool v) { v_.DetectImagePopups = v; }
    std::int32_t SmartBannerMinFactor() const { return v_.SmartBannerMinFactor; }
    std::int32_t SmartBannerMaxFactor() const { return v_.SmartBannerMaxFactor; }
    bool SafeSmart() const { return v_.SafeSmart; }
    void SetSafeSmart(bool v) { v_.SafeSmart = v; }
    const std::string& IECheck() const { return v_.IECheck; }
    void SetIECheck(const std::string& v) { v_.IECheck = v; }
    const std::string& IELocation() const { return v_.IELocation; }
    void SetIELocation(const std::string& v) { v_.IELocation = v; }
    const std::string& ServerIP() const { return v_.ServerIP; }
    void SetServerIP(const std::string& v) { v_.ServerIP = v; }
    std::int32_t ServerPort() const { return v_.ServerPort; }
    void SetServerPort(std::int32_t v) { v_.ServerPort = v; }
    const std::string& Username() const { return v_.Username; }
    void SetUsername(const std::string& v) { v_.Username = v; }
    bool SmartHints() const { return v_.SmartHints; }
    void SetSmartHints(bool v) { v_.SmartHints = v; }
    bool UploadedOnce() const { return v_.UploadedOnce; }
    void SetUploadedOnce(bool v) { v_.UploadedOnce = v; }
    bool UseBossKey() const { return v_.UseBossKey; }
    void SetUseBossKey(bool v) { v_.UseBossKey = v; }
    bool AutoUpdateCheck() const { return v_.AutoUpdateCheck; }
    void SetAutoUpdateCheck(bool v) { v_.AutoUpdateCheck = v; }
    bool SmartKeys() const { return v_.SmartKeys; }
    bool ShowTipsOnStartup() const { return v_.ShowTipsOnStartup; }
    void SetShowTipsOnStartup(bool v) { v_.ShowTipsOnStartup = v; }
    bool OnceClosed() const { return v_.OnceClosed; }
    void SetOnceClosed(bool v) { v_.OnceClosed = v; }
    bool ShowClosingMessage() const { return v_.ShowClosingMessage; }
    void SetShowClosingMessage(bool v) { v_.ShowClosingMessage = v; }
    std::int32_t Launches() const { return v_.Launches; }
    void SetLaunches(std::int32_t v) { v_.Launches = v; }
    std::int32_t BlacklistsKills() const { return v_.BlacklistsKills; }
    void SetBlacklistsKills(std::int32_t v) { v_.BlacklistsKills = v; }
    std::int32_t SmartEngineKills() const { return v_.SmartEngineKills; }
    void SetSmartEngineKills(std::int32_t v) { v_.SmartEngineKills = v; }
    std::int32_t SystemMenuClose() const { return v_.SystemMenuClose; }
    void SetSystemMenuClose(std::int32_t v) { v_.SystemMenuClose = v; }
    std::int32_t SystemMenuMinimize() const { return v_.SystemMenuMinimize; }
    void SetSystemMenuMinimize(std::int32_t v) { v_.SystemMenuMinimize = v; }
    std::uint8_t BossKey1() const { return v_.BossKey1; }
    std::int32_t BossKey2() const { return v_.BossKey2; }
    bool UseClassicLayout() const { return v_.UseClassicLayout; }
    void SetUseClassicLayout(bool v) { v_.UseClassicLayout = v; }
    bool AlternativeHints() const { return v_.AlternativeHints; }
    void SetAlternativeHints(bool v) { v_.AlternativeHints = v; }
    TSettingsColour ListForegroundNormal() const { return v_.ListForegroundNormal; }
    void SetListForegroundNormal(TSettingsColour v) { v_.ListForegroundNormal = v; }
    TSettingsColour ListForegroundSpecial() const { return v_.ListForegroundSpecial; }
    void SetListForegroundSpecial(TSettingsColour v) { v_.ListForegroundSpecial = v; }
    TSettingsColour ListBackground() const { return v_.ListBackground; }
    void SetListBackground(TSettingsColour v) { v_.ListBackground = v; }
    std::int32_t LastPollID() const { return v_.LastPollID; }
    std::int32_t LastPollCount() const { return v_.LastPollCount; }
    void SetLastPollCount(std::int32_t v) { v_.LastPollCount = v; }
    std::uint8_t ProxyType() const { return v_.ProxyType; }
    void SetProxyType(std::uint8_t v) { v_.ProxyType = v; }
    const std::string& ProxyHost() const { return v_.ProxyHost; }
    void SetProxyHost(const std::string& v) { v_.ProxyHost = v; }
    std::int32_t ProxyPort() const { return v_.ProxyPort; }
    void SetProxyPort(std::int32_t v) { v_.ProxyPort = v; }
    const std::string& ProxyUser() const { return v_.ProxyUser; }
    void SetProxyUser(const std::string& v) { v_.ProxyUser = v; }
    const std::string& ProxyPass() const { return v_.ProxyPass; }
    void SetProxyPass(const std::string& v) { v_.ProxyPass = v; }
    // Real browsers watched beside the stand-in (which the "IE Check" caption part finds).
    const std::vector<platform::TWatchedBrowser>& WatchedBrowsers() const { return v_.WatchedBrowsers; }
    void SetWatchedBrowsers(const std::vector<platform::TWatchedBrowser>& v) { v_.WatchedBrowsers = v; }

    // Only the settings dialog writes these (they have no setter for anyone else).
    void SettingsDialogWriteSmartBannerMinFactor(std::int32_t v) { v_.SmartBannerMinFactor = v; }
    void SettingsDialogWriteSmartBannerMaxFactor(std::int32_t v) { v_.SmartBannerMaxFactor = v; }
    void SettingsDialogWriteBossKey1(std::uint8_t v) { v_.BossKey1 = v; }
    void SettingsDialogWriteBossKey2(std::int32_t v) { v_.BossKey2 = v; }

  private:
    TSettingsValues Defaults() const;
    std::string ListFilePath(const char* name) const;
    std::string KeyringFolder() const;
    void LoadPassword(const platform::ProfileFile& ini);
    // The text of "Proxy pass" and whether the marker goes beside it; stores in the keyring.
    std::pair<std::string, bool> SavePassword();

    std::string fileName_;
    std::string programFolder_;
    platform::Registry* registry_;
    platform::SecretStore* secrets_;
    TSettingsValues v_;
    // The password in the keyring for this folder as far as this object knows: the marker
    // was read or written, with that value.
    bool passInKeyring_ = false;
    std::string keyringPass_;
    std::optional<std::string> refusedPass_;
    // The file points to the keyring but the password could not be read: until a new one is
    // set, saves keep pointing there, so the password is not lost.
    bool passUnread_ = false;
    std::string passWarning_;
};

} // namespace pw
