/*
 * Answers registry calls from three places: autostart entries, read-only values that are fixed or
 * computed, and an INI file. Reading, writing and deleting first normalise the key, then mappingOf
 * picks the place; what is not mapped goes to the INI file, in a section named by sectionOf and
 * under a name from storeName. Stored names and values are percent-encoded on the way in, and
 * values are decoded on the way out. Runtime errors raised while writing or deleting are passed on
 * as ERegistryException.
 */
#include "platform/linux/LinuxRegistry.h"

#include "base/Exceptions.h"
#include "base/TextUtil.h"
#include "platform/ProfileFile.h"
#include "platform/linux/AutostartEntry.h"
#include "platform/linux/XdgPaths.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace pw::platform::linux_backend {

namespace {

// The mapped keys are spelled as normaliseKey returns them, without outer or doubled backslashes;
// written otherwise they would not match.
constexpr std::string_view CurrentVersionKey = "Software\\Microsoft\\Windows\\CurrentVersion";
constexpr std::string_view RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view BrowserKey = "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\IEXPLORE.EXE";
constexpr std::string_view ProgramFilesValue = "ProgramFilesDir";
// Add-on application packages live here, as programs do in the program files folder.
constexpr const char* ProgramFilesFolder = "/opt";
constexpr const char* DefaultBrowser = "xdg-open";
// The system's text for a denied write.
constexpr const char* AccessDenied = "Access is denied.";
// The store's name for the default value, and its mark for a key that exists without values.
// Stored names have "@" escaped, so neither can clash with a real value name.
constexpr const char* DefaultValueName = "@";
constexpr const char* KeyMark = "@key";

// Drops leading and trailing backslashes and collapses runs, so "\A\\B\" becomes "A\B" and
// different spellings of a key reach the same section. A key of backslashes alone becomes empty,
// which stands for the root.
std::string normaliseKey(std::string_view key) {
    std::string out;
    for (char c : key) {
        if (c == '\\' && (out.empty() || out.back() == '\\')) continue;
        out += c;
    }
    while (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

// Escapes as %XX what the INI form would change or misread: the given characters, control
// characters, "%", and blanks (everywhere, or only at the ends where they would be trimmed).
std::string encode(std::string_view s, std::string_view special, bool allBlanks) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::size_t first = s.find_first_not_of(' '), last = s.find_last_not_of(' ');
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Unsigned, because with a signed char the bytes of UTF-8 text would be negative, pass for
        // control characters and give a negative index into hex.
        auto b = static_cast<unsigned char>(s[i]);
        // With allBlanks false, " a b " becomes "%20a b%20". In a string of nothing but blanks,
        // first is npos and all of them are escaped.
        const bool blankAtEnd = s[i] == ' ' && (first == std::string_view::npos || i < first || i > last);
        if (b < 0x20 || b == 0x7f || s[i] == '%' || special.find(s[i]) != std::string_view::npos ||
            (s[i] == ' ' && (allBlanks || blankAtEnd))) {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        } else {
            out += s[i];
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reverses encode. A "%" without two hex digits after it is kept as it is, so "50%" survives in a
// file edited by hand. As encode escapes "%" itself, the text "%41" is stored as "%2541" and comes
// back unchanged.
std::string decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 && hexDigit(s[i + 2]) >= 0) {
            out += char(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The empty name is the key's default value. Other names have their blanks escaped throughout,
// along with characters such as "=" that have a meaning in an INI line: "a=b c" is stored as
// "a%3Db%20c".
std::string storeName(const std::string& valueName) {
    return valueName.empty() ? DefaultValueName : encode(valueName, "=[];#\"'@", true);
}

std::string storeValue(const std::string& value) {
    return encode(value, "\"'", false);
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    // Directories can pass the X_OK test as well, hence the check for a regular file.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

LinuxRegistry::Locations LinuxRegistry::Locations::fromEnvironment() {
    Locations l;
    l.programFolder = ParentFolder(ExecutablePath());
    l.autostartFolder = XdgConfigHome() + "/autostart";
    l.storeFile = XdgConfigHome() + "/popwarden/registry.ini";
    return l;
}

LinuxRegistry::LinuxRegistry() : LinuxRegistry(Locations::fromEnvironment()) {}

LinuxRegistry::LinuxRegistry(Locations locations)
    : locations_(std::move(locations)), autostart_(std::make_unique<AutostartFolder>(locations_.autostartFolder)) {}

LinuxRegistry::~LinuxRegistry() = default;

// Expects a normalised key. Run is mapped for the current user, the other two for the other root.
LinuxRegistry::Mapping LinuxRegistry::mappingOf(RootKey root, const std::string& key) const {
    if (root == RootKey::CurrentUser) return SameText(key, RunKey) ? Mapping::Run : Mapping::None;
    if (SameText(key, BrowserKey)) return Mapping::Browser;
    if (SameText(key, CurrentVersionKey)) return Mapping::CurrentVersion;
    return Mapping::None;
}

// The mapped keys and their parents have to open although the store may have no section for them.
// The added backslash ends the prefix at a key boundary, so "Software\Micro" is not taken for a
// parent of "Software\Microsoft".
bool LinuxRegistry::isMappedKeyOrParent(RootKey root, const std::string& key) const {
    auto coveredBy = [&key](std::string_view mapped) {
        return SameText(key, mapped) || StartsText(key + "\\", mapped);
    };
    if (root == RootKey::CurrentUser) return coveredBy(RunKey);
    return coveredBy(BrowserKey) || coveredBy(CurrentVersionKey);
}

std::string LinuxRegistry::sectionOf(RootKey root, const std::string& key) const {
    const char* rootName = root == RootKey::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
    // Brackets delimit a section name in the INI file, so those within a key are escaped.
    return encode(std::string(rootName) + "\\" + key, "[]", false);
}

ProfileFile& LinuxRegistry::store() {
    if (!store_) store_ = std::make_unique<ProfileFile>(locations_.storeFile);
    // Another instance may have written since.
    store_->reload();
    return *store_;
}

std::string LinuxRegistry::browserCommand() const {
    const std::string standIn = locations_.programFolder + "/iexplore";
    return isExecutableFile(standIn) ? standIn : DefaultBrowser;
}

bool LinuxRegistry::openKey(RootKey root, const std::string& rawKey, bool create) {
    const std::string key = normaliseKey(rawKey);
    // The root, the mapped keys and their parents count as existing whatever create says, and
    // nothing is written for them.
    if (key.empty() || isMappedKeyOrParent(root, key)) return true;
    const std::string section = sectionOf(root, key);
    auto& s = store();
    for (const auto& name : s.sectionNames()) {
        // A key exists too when just a key below it is stored: a section for "A\B" is enough to
        // open "A".
        if (SameText(name, section) || StartsText(section + "\\", name)) return true;
    }
    if (!create) return false;
    // The mark gives the new key a section to be found by next time. A failed write throws instead
    // of returning false.
    writeStore(section, KeyMark, "");
    return true;
}

std::optional<RegistryValue> LinuxRegistry::readValue(RootKey root, const std::string& rawKey,
                                                      const std::string& name) {
    const std::string key = normaliseKey(rawKey);
    // Run and Browser answer for their whole key and return here. CurrentVersion covers a single
    // value, so its other values go on to the store like those of an unmapped key.
    switch (mappingOf(root, key)) {
    case Mapping::Run:
        if (auto command = autostart_->read(name)) return RegistryValue(*command);
        return std::nullopt;
    case Mapping::Browser:
        if (name.empty()) return RegistryValue(browserCommand());
        return std::nullopt;
    case Mapping::CurrentVersion:
        if (SameText(name, ProgramFilesValue)) return RegistryValue(std::string(ProgramFilesFolder));
        break;
    case Mapping::None:
        break;
    }
    auto stored = store().readValue(sectionOf(root, key), storeName(name));
    if (!stored) return std::nullopt;
    return RegistryValue(decode(*stored));
}

void LinuxRegistry::writeString(RootKey root, const std::string& rawKey, const std::string& name,
                                const std::string& value) {
    const std::string key = normaliseKey(rawKey);
    const Mapping mapping = mappingOf(root, key);
    // Same split as in readValue: the whole browser key is read-only, but just one value of
    // CurrentVersion.
    if (mapping == Mapping::Browser || (mapping == Mapping::CurrentVersion && SameText(name, ProgramFilesValue)))
        throw ERegistryException(AccessDenied);
    if (mapping != Mapping::Run) {
        writeStore(sectionOf(root, key), storeName(name), storeValue(value));
        return;
    }
    try {
        autostart_->write(name, value);
    } catch (const std::runtime_error& e) {
        throw ERegistryException(e.what());
    }
}

void LinuxRegistry::writeStore(const std::string& section, const std::string& storeKey,
                               const std::string& storedValue) {
    // On the first write the folder may not exist yet, so it is created before the file is
    // touched.
    if (!MakeFolders(ParentFolder(locations_.storeFile))) throw ERegistryException(std::strerror(errno));
    try {
        store().writeString(section, storeKey, storedValue);
    } catch (const std::runtime_error& e) {
        throw ERegistryException(e.what());
    }
}

void LinuxRegistry::deleteValue(RootKey root, const std::string& rawKey, const std::string& name) {
    const std::string key = normaliseKey(rawKey);
    const Mapping mapping = mappingOf(root, key);
    if (mapping == Mapping::Browser || (mapping == Mapping::CurrentVersion && SameText(name, ProgramFilesValue)))
        throw ERegistryException(AccessDenied);
    try {
        if (mapping == Mapping::Run) {
            autostart_->remove(name);
            return;
        }
        auto& s = store();
        // An absent value is no error and leaves the file alone. deleteKey takes out one INI
        // entry, not a registry key.
        if (s.readValue(sectionOf(root, key), storeName(name))) s.deleteKey(sectionOf(root, key), storeName(name));
    } catch (const std::runtime_error& e) {
        throw ERegistryException(e.what());
    }
}

} // namespace pw::platform::linux_backend
