/*
 * Moves the program's preferences between memory and an INI file, with one table of section, key
 * and member pointer driving both directions. Load reads the table through ReadKey into a fresh
 * set of values, replaces v_ with it, and then lets LoadPassword overrule the proxy password when
 * the file points to the keyring. Save first asks SavePassword where the password goes, then
 * writes the table and the watched browsers as one batch, and the two list files last. The folder
 * of fileName_ places the list files and names the keyring entry, so SaveAs and LoadFrom work by
 * swapping that one string.
 */
#include "core/Settings.h"

#include "base/SafeFile.h"
#include "base/TextUtil.h"
#include "platform/ProfileFile.h"
#include "system/RegistryHelpers.h"
#include "system/Scrambler.h"

#include <filesystem>
#include <system_error>
#include <utility>

#ifndef PW_DEFAULT_SERVER_HOST
#error "PW_DEFAULT_SERVER_HOST must be defined by the build"
#endif

namespace pw {

namespace fs = std::filesystem;

int IndexOfText(const std::vector<std::string>& list, std::string_view text) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (SameText(list[i], text)) return static_cast<int>(i);
    return -1;
}

// Nothing is escaped here: a '|' inside a field would add a sixth field and make
// ParseWatchedBrowser refuse the value. WriteWatchedBrowsers therefore checks with
// WatchedBrowserProblem first.
std::string WatchedBrowserText(const platform::TWatchedBrowser& b) {
    return b.Name + '|' + b.Instance + '|' + b.Class + '|' + b.Suffix + '|' + b.Command;
}

// Splits at each bar and keeps empty fields, so "A|b|||" gives five fields, the last three empty,
// and is accepted. A value with neither instance nor class also passes here, but
// WatchedBrowserProblem rejects it, so the next save leaves it out.
std::optional<platform::TWatchedBrowser> ParseWatchedBrowser(std::string_view text) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto bar = text.find('|', start);
        fields.emplace_back(text.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start));
        if (bar == std::string_view::npos) break;
        start = bar + 1;
    }
    if (fields.size() != 5 || Trim(fields[0]).empty()) return std::nullopt;
    // The suffix keeps its blanks, unlike the other fields: in "A|b|c| - A|a" it stays " - A" with
    // the leading space.
    return platform::TWatchedBrowser{Trim(fields[0]), Trim(fields[1]), Trim(fields[2]), fields[3], Trim(fields[4])};
}

std::string WatchedBrowserProblem(const platform::TWatchedBrowser& b) {
    if (Trim(b.Name).empty()) return "The browser needs a name.";
    for (const std::string* f : {&b.Name, &b.Instance, &b.Class, &b.Suffix, &b.Command})
        if (f->find_first_of("|\r\n") != std::string::npos)
            return "The browser's fields cannot hold '|' or a line break.";
    if (Trim(b.Instance).empty() && Trim(b.Class).empty()) return "The browser needs a window class or instance.";
    return "";
}

namespace {

enum class Kind { String, Bool, Int, Byte, Colour, Password };

// One row of the file format. Type decides which of the four member pointers ReadKey and KeyText
// follow, and the others stay null, so a row whose Type and pointer disagree would go through a
// null member pointer. The helpers below keep the two in step.
struct KeyDef {
    const char* Section;
    const char* Key;
    Kind Type;
    std::string TSettingsValues::*Text = nullptr;
    bool TSettingsValues::*Flag = nullptr;
    std::int32_t TSettingsValues::*Number = nullptr;
    std::uint8_t TSettingsValues::*Small = nullptr;
};

KeyDef Str(const char* s, const char* k, std::string TSettingsValues::*m) {
    return {s, k, Kind::String, m};
}
KeyDef Pass(const char* s, const char* k, std::string TSettingsValues::*m) {
    return {s, k, Kind::Password, m};
}
KeyDef Bool(const char* s, const char* k, bool TSettingsValues::*m) {
    return {s, k, Kind::Bool, nullptr, m};
}
// The initialiser is positional: the two nullptrs skip Text and Flag to reach Number. Reordering
// KeyDef's fields means changing these helpers too.
KeyDef Int(const char* s, const char* k, std::int32_t TSettingsValues::*m) {
    return {s, k, Kind::Int, nullptr, nullptr, m};
}
KeyDef Colour(const char* s, const char* k, std::int32_t TSettingsValues::*m) {
    return {s, k, Kind::Colour, nullptr, nullptr, m};
}
KeyDef Byte(const char* s, const char* k, std::uint8_t TSettingsValues::*m) {
    return {s, k, Kind::Byte, nullptr, nullptr, nullptr, m};
}

using V = TSettingsValues;

// The file format: sections, keys and the order Save writes them in.
const std::vector<KeyDef>& Keys() {
    // Built on the first call and shared afterwards. The kill sound must stay the first row,
    // because Load writes KillSound back under the name in keys[0]. Changing a section or key text
    // makes values in existing files read as missing, and they fall back to their defaults.
    static const std::vector<KeyDef> keys = {
        Str("Sounds", "KillSound", &V::KillSound),
        Bool("Sounds", "Use sound", &V::UseSound),
        Bool("Smart Engine", "Use smart", &V::UseSmart),
        Int("Smart Engine", "Smart sensitivity", &V::SmartSensitivity),
        Bool("Smart Engine", "Smart Size", &V::SmartSize),
        Bool("Smart Engine", "Disable smart after a while", &V::DisableSmartAfterAWhile),
        Int("Smart Engine", "Time before disabling", &V::TimeBeforeDisabling),
        Int("Smart Engine", "Smart hint timeout", &V::SmartHintTimeout),
        Bool("Smart Engine", "Smart Banner", &V::SmartBanner),
        Bool("Smart Engine", "Detect Image popups", &V::DetectImagePopups),
        Int("Smart Engine", "Smart Banner Min Factor", &V::SmartBannerMinFactor),
        Int("Smart Engine", "Smart Banner Max Factor", &V::SmartBannerMaxFactor),
        Bool("Smart Engine", "Safe Smart", &V::SafeSmart),
        Str("Engine", "IE Check", &V::IECheck),
        Str("Engine", "IE Location", &V::IELocation),
        Str("Server", "Server IP", &V::ServerIP),
        Int("Server", "Server Port", &V::ServerPort),
        Str("Server", "Username", &V::Username),
        Bool("General", "Smart hints", &V::SmartHints),
        Bool("General", "Uploaded once", &V::UploadedOnce),
        Bool("General", "Use boss key", &V::UseBossKey),
        Bool("General", "Auto update check", &V::AutoUpdateCheck),
        Bool("General", "Smart keys", &V::SmartKeys),
        Bool("General", "Show tips on startup", &V::ShowTipsOnStartup),
        Bool("General", "Once closed", &V::OnceClosed),
        Bool("General", "Show closing message", &V::ShowClosingMessage),
        Int("General", "Launches", &V::Launches),
        Int("General", "Blacklists kills", &V::BlacklistsKills),
        Int("General", "Smart engine kills", &V::SmartEngineKills),
        Int("General", "System menu close", &V::SystemMenuClose),
        Int("General", "System menu minimize", &V::SystemMenuMinimize),
        Byte("General", "Boss Key 1", &V::BossKey1),
        Int("General", "Boss Key 2", &V::BossKey2),
        Bool("Layout", "Use classic layout", &V::UseClassicLayout),
        Bool("Layout", "Alternative hints", &V::AlternativeHints),
        Colour("Colors", "List foreground normal", &V::ListForegroundNormal),
        Colour("Colors", "List foreground special", &V::ListForegroundSpecial),
        Colour("Colors", "List background", &V::ListBackground),
        Int(".VERO", "Last poll ID", &V::LastPollID),
        Int(".VERO", "Last poll count", &V::LastPollCount),
        Byte("Connection", "Proxy type", &V::ProxyType),
        Str("Connection", "Proxy host", &V::ProxyHost),
        Int("Connection", "Proxy port", &V::ProxyPort),
        Str("Connection", "Proxy user", &V::ProxyUser),
        Pass("Connection", "Proxy pass", &V::ProxyPass),
    };
    return keys;
}

// Fills one member of `out` from the file, or from `def` when the key is missing or a number
// cannot be parsed. A text key that is present but empty counts as a value and stays empty.
// Numbers are not checked against a range.
void ReadKey(const platform::ProfileFile& ini, const KeyDef& k, const V& def, V& out) {
    auto raw = ini.readValue(k.Section, k.Key);
    switch (k.Type) {
    case Kind::String:
        out.*k.Text = raw ? *raw : def.*k.Text;
        break;
    case Kind::Password:
        out.*k.Text = raw ? UnscrambleText(*raw) : def.*k.Text;
        break;
    case Kind::Bool: {
        auto n = raw ? TryStrToInt(*raw) : std::nullopt;
        // Any number other than 0 means true, so "2" turns the flag on.
        out.*k.Flag = n ? *n != 0 : def.*k.Flag;
        break;
    }
    case Kind::Int:
    case Kind::Colour: {
        auto n = raw ? TryStrToInt(*raw) : std::nullopt;
        out.*k.Number = n ? *n : def.*k.Number;
        break;
    }
    case Kind::Byte: {
        auto n = raw ? TryStrToInt(*raw) : std::nullopt;
        // Keeps the low eight bits instead of refusing a number out of range: 300 becomes 44 and
        // -1 becomes 255.
        out.*k.Small = n ? static_cast<std::uint8_t>(static_cast<std::uint32_t>(*n) & 0xFF) : def.*k.Small;
        break;
    }
    }
}

// The reverse of ReadKey for one row. Save does not come here for the password row, since its text
// depends on whether the keyring holds the password.
std::string KeyText(const KeyDef& k, const V& v) {
    switch (k.Type) {
    case Kind::String:
        return v.*k.Text;
    case Kind::Password:
        return ScrambleText(v.*k.Text);
    case Kind::Bool:
        return v.*k.Flag ? "1" : "0";
    case Kind::Int:
    case Kind::Colour:
        return IntToStr(v.*k.Number);
    case Kind::Byte:
        return IntToStr(v.*k.Small);
    }
    return "";
}

constexpr const char* kBrowsersSection = "Browsers";

// A file without the section (written before browsers were watched) keeps the defaults; a
// value that cannot be read is left out, so one bad line costs only its browser.
void ReadWatchedBrowsers(const platform::ProfileFile& ini, V& out) {
    const auto count = ini.readValue(kBrowsersSection, "Count");
    const auto n = count ? TryStrToInt(*count) : std::nullopt;
    // Returning here leaves the defaults in `out`. A count of 0 goes on and replaces them with an
    // empty list, so a user who removed the browsers does not get them back.
    if (!n || *n < 0) return;
    std::vector<platform::TWatchedBrowser> list;
    // The negative case is gone by now, so the cast cannot wrap. The limit bounds the loop
    // whatever the file says: a count of 1000 reads Browser1 to Browser64.
    const std::size_t wanted = std::min<std::size_t>(static_cast<std::size_t>(*n), kMaxWatchedBrowsers);
    for (std::size_t i = 1; i <= wanted; ++i) {
        const auto value = ini.readValue(kBrowsersSection, "Browser" + std::to_string(i));
        if (!value) continue;
        if (auto b = ParseWatchedBrowser(*value)) list.push_back(std::move(*b));
    }
    out.WatchedBrowsers = std::move(list);
}

void WriteWatchedBrowsers(platform::ProfileFile& ini, const V& v) {
    // Without this, a list cut from three browsers to one would leave the old Browser2 and
    // Browser3 in the file.
    ini.eraseSection(kBrowsersSection);
    // The accepted values are gathered before anything is numbered, so that Count matches the
    // entries written and a skipped browser leaves no gap. A skipped browser stays in memory but
    // does not reach the file.
    std::vector<std::string> values;
    for (const auto& b : v.WatchedBrowsers)
        if (WatchedBrowserProblem(b).empty() && values.size() < kMaxWatchedBrowsers)
            values.push_back(WatchedBrowserText(b));
    ini.writeString(kBrowsersSection, "Count", std::to_string(values.size()));
    for (std::size_t i = 0; i < values.size(); ++i)
        ini.writeString(kBrowsersSection, "Browser" + std::to_string(i + 1), values[i]);
}

// A missing or unreadable list file leaves the list as it was.
void LoadList(const std::string& path, std::vector<std::string>& list) {
    if (auto bytes = ReadFileBytes(path)) list = SplitLines(*bytes);
}

void SaveList(const std::string& path, const std::vector<std::string>& list) {
    try {
        // Saved every few seconds: a file that holds the text already is left alone.
        const std::string text = JoinLinesCRLF(list);
        // A file that cannot be read gives no value, which differs from any text, so a missing
        // list file is created even for an empty list.
        if (ReadFileBytes(path) == text) return;
        WriteFileAtomic(path, text);
    } catch (...) {
        // The lists are a convenience; losing a write must not fail the settings save.
    }
}

// Swaps a file name in for the duration of a call and puts the old one back on every exit.
class FileNameSwap {
  public:
    // saved_ takes its copy before the body overwrites the target. The target is held by reference
    // and must outlive the swap.
    FileNameSwap(std::string& target, const std::string& temporary) : target_(target), saved_(target) {
        target_ = temporary;
    }
    ~FileNameSwap() { target_ = std::move(saved_); }
    FileNameSwap(const FileNameSwap&) = delete;
    FileNameSwap& operator=(const FileNameSwap&) = delete;

  private:
    std::string& target_;
    std::string saved_;
};

} // namespace

// The registry and the secret store are kept as plain pointers and not owned, so both must outlive
// this object.
TSettings::TSettings(std::string fileName, std::string programFolder, platform::Registry& registry,
                     platform::SecretStore* secrets)
    : fileName_(std::move(fileName)), programFolder_(std::move(programFolder)), registry_(&registry),
      secrets_(secrets) {
    // A bare file name has an empty parent path, and then there is no folder to create.
    fs::path folder = fs::path(fileName_).parent_path();
    if (!folder.empty()) {
        // A folder that cannot be made shows up as the write failure of Load.
        std::error_code ec;
        fs::create_directories(folder, ec);
    }
    Load();
}

// Adds the values that depend on the installation to the initialisers of TSettingsValues. Load
// calls it afresh each time, so a changed browser location is picked up as the default.
TSettingsValues TSettings::Defaults() const {
    TSettingsValues d;
    d.KillSound = (fs::path(programFolder_) / "Sounds" / "Kill.wav").string();
    d.IELocation = GetIELocation(*registry_);
    d.ServerIP = PW_DEFAULT_SERVER_HOST;
    return d;
}

std::string TSettings::ListFilePath(const char* name) const {
    return (fs::path(fileName_).parent_path() / name).string();
}

// Gives the name under which the keyring files the password. Making the path absolute and normal
// lets "data/x.ini" started from /srv and "/srv/./data/x.ini" both give "/srv/data". If the
// absolute path cannot be found, the path is used as given. A different form of this text would no
// longer find passwords stored earlier.
std::string TSettings::KeyringFolder() const {
    std::error_code ec;
    fs::path folder = fs::absolute(fs::path(fileName_).parent_path(), ec);
    return (ec ? fs::path(fileName_).parent_path() : folder).lexically_normal().string();
}

// Needs v_ to hold the values just read, because it replaces ProxyPass in place. Ends in one of
// three states: the file's own password stands, the keyring's password is in v_ and keyringPass_,
// or the password is empty with passUnread_ and a warning set.
void TSettings::LoadPassword(const platform::ProfileFile& ini) {
    passWarning_.clear();
    passUnread_ = false;
    keyringPass_.clear();
    auto location = ini.readValue("Connection", kPassLocationKey);
    passInKeyring_ = location && SameText(*location, kPassInKeyring);
    if (!passInKeyring_) return;

    // With the marker present, whatever text the file holds beside it is dropped.
    v_.ProxyPass.clear();
    const std::string folder = KeyringFolder();
    const char* const without = " Popwarden connects through the proxy without a password until ";
    if (!secrets_ || !secrets_->Available()) {
        passWarning_ = std::string("The proxy password is kept in the desktop's Secret Service, which is not running.") +
                       without + "the Secret Service runs again or you enter the password in the proxy settings.";
    } else {
        std::string pass;
        switch (secrets_->Lookup(folder, pass)) {
        case platform::SecretLookup::Found:
            v_.ProxyPass = keyringPass_ = std::move(pass);
            // Leaves before passUnread_ is set below; the remaining paths all reach it.
            return;
        case platform::SecretLookup::Missing:
            passWarning_ = "The desktop's Secret Service holds no proxy password for the data folder " + folder + "." +
                           without + "you enter the password in the proxy settings.";
            break;
        case platform::SecretLookup::Failed:
            passWarning_ = std::string("The desktop's Secret Service did not give the proxy password (it may be "
                                       "locked or busy).") +
                           without + "the next start or until you enter the password in the proxy settings.";
            break;
        }
    }
    passUnread_ = true;
}

// Settles the keyring before the file is written and returns what the file should say: empty text
// with the marker when the keyring has the password, scrambled text without it when the file must
// keep it, and neither when there is no password.
std::pair<std::string, bool> TSettings::SavePassword() {
    const std::string& pass = v_.ProxyPass;
    // An empty password here means it could not be read, not that the user cleared it. Going on
    // would remove the keyring entry and the marker.
    if (passUnread_ && pass.empty()) return {"", true};
    passUnread_ = false;
    // The keyring already has this value, so frequent saves do not call it again.
    if (passInKeyring_ && keyringPass_ == pass && !pass.empty()) return {"", true};

    const std::string folder = KeyringFolder();
    if (pass.empty()) {
        if (passInKeyring_ && secrets_) secrets_->Remove(folder);
        passInKeyring_ = false;
        keyringPass_.clear();
        return {"", false};
    }
    // refusedPass_ starts without a value, which differs from any password, so the first attempt
    // goes through. A failure while the service is not available is not recorded, and the next
    // save tries again.
    if (secrets_ && refusedPass_ != pass) {
        if (secrets_->Store(folder, pass)) {
            passInKeyring_ = true;
            keyringPass_ = pass;
            return {"", true};
        }
        // A keyring that answers but does not take it (locked, hung) is not asked again on
        // every save of the counters; a new password tries again.
        if (secrets_->Available()) refusedPass_ = pass;
    }
    // No keyring (or it failed): the file keeps the password as it always did.
    passInKeyring_ = false;
    keyringPass_.clear();
    return {ScrambleText(pass), false};
}

// Works on a local copy until the file has been read, so an exception from the early write leaves
// the previous values in v_ untouched.
void TSettings::Load() {
    platform::ProfileFile ini(fileName_);
    const TSettingsValues def = Defaults();
    TSettingsValues loaded = def;

    const auto& keys = Keys();
    // Read ahead of the other rows so that the write below puts back the file's own value, or the
    // default if it had none.
    ReadKey(ini, keys[0], def, loaded);
    // The first write of each start: a file or folder without write access fails here.
    ini.writeString(keys[0].Section, keys[0].Key, loaded.KillSound);

    for (std::size_t i = 1; i < keys.size(); ++i)
        ReadKey(ini, keys[i], def, loaded);
    ReadWatchedBrowsers(ini, loaded);
    v_ = std::move(loaded);
    // Must follow the assignment to v_, which would otherwise overwrite the password from the
    // keyring.
    LoadPassword(ini);

    LoadList(ListFilePath(kCloseListFile), SafeSmartCloseList);
    LoadList(ListFilePath(kIgnoreListFile), SafeSmartIgnoreList);
}

// The INI file comes before the lists, so if writing it throws, the list files are not touched.
void TSettings::Save() {
    platform::ProfileFile ini(fileName_);
    const auto [passText, inKeyring] = SavePassword();
    ini.beginBatch();
    for (const KeyDef& k : Keys()) {
        if (k.Type != Kind::Password) {
            ini.writeString(k.Section, k.Key, KeyText(k, v_));
            continue;
        }
        ini.writeString(k.Section, k.Key, passText);
        // The marker is written or deleted on each save to agree with the text. A marker left
        // beside a scrambled password would make the next LoadPassword discard that password.
        if (inKeyring)
            ini.writeString(k.Section, kPassLocationKey, kPassInKeyring);
        else
            ini.deleteKey(k.Section, kPassLocationKey);
    }
    WriteWatchedBrowsers(ini, v_);
    ini.commitBatch();

    SaveList(ListFilePath(kCloseListFile), SafeSmartCloseList);
    SaveList(ListFilePath(kIgnoreListFile), SafeSmartIgnoreList);
}

void TSettings::SaveAs(const std::string& fileName) {
    FileNameSwap swap(fileName_, fileName);
    Save();
}

// The values stay after the name is restored, so the next Save writes them to the usual file. Load
// also writes the kill sound back, so the file read here must be writable too.
void TSettings::LoadFrom(const std::string& fileName) {
    FileNameSwap swap(fileName_, fileName);
    Load();
}

std::string TSettings::SoundToPlay() const {
    return v_.UseSound ? v_.KillSound : std::string();
}

} // namespace pw
