/*
 * Answers questions about the Windows environment through the registry and system objects passed
 * in, and edits the start-up entry. The functions keep no state between calls; each version test
 * fetches a fresh version record. ReadVersionInfo and GetVersionValue belong together: the first
 * builds "Name=Value" lines, the second looks a value up in them.
 */
#include "system/Win32Calls.h"

#include "base/TextUtil.h"

#include <filesystem>
#include <system_error>

namespace pw {

using platform::RootKey;
using platform::VersionPlatform;

void SetRunAtStartup(platform::Registry& registry, bool enable, const std::string& name, const std::string& command) {
    registry.openKey(RootKey::CurrentUser, kRunKey, true);
    if (enable)
        registry.writeString(RootKey::CurrentUser, kRunKey, name, command);
    else
        registry.deleteValue(RootKey::CurrentUser, kRunKey, name);
}

// Uses the error-code form of status, so a path that cannot be examined gives false instead of an
// exception. A directory does not count as a file.
static bool FileExists(const std::string& path) {
    if (path.empty()) return false;
    std::error_code ec;
    auto st = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

std::string GetRunAtStartup(platform::Registry& registry, const std::string& name) {
    registry.openKey(RootKey::CurrentUser, kRunKey, true);
    auto value = registry.readValue(RootKey::CurrentUser, kRunKey, name);
    if (!value) return "";
    const std::string* data = std::get_if<std::string>(&*value);
    // Data of another type is reported by an exception, so it cannot be mistaken for a missing
    // entry, which gives an empty text.
    if (!data) throw platform::ERegistryException("Invalid data type for '" + name + "'");

    std::string path = *data;
    if (!path.empty() && path[0] == '"') {
        std::size_t close = path.find('"', 1);
        // For "C:\a.exe" /s in its quotes, the closing quote is at index 9 and eight characters
        // from index 1 remain: C:\a.exe. Without a closing quote the path becomes empty and only
        // the marker is returned.
        path = close == std::string::npos ? std::string() : path.substr(1, close - 1);
    }
    if (!FileExists(path)) path += " (Non existent!)";
    return path;
}

std::string GetWindowsName(platform::System& system) {
    platform::VersionRecord v = system.versionRecord();
    // Another system's own version numbers must not be looked up among the Windows versions below.
    if (v.Platform == VersionPlatform::Other) return v.Name;

    std::string name;
    // Version 4.0 belongs to both NT 4.0 and 95, so here the platform has to decide; the other
    // branches go by the numbers alone.
    if (v.Major == 4 && v.Minor == 0)
        name = v.Platform == VersionPlatform::NT ? "Windows NT 4.0" : "Windows '95";
    else if (v.Major == 4 && v.Minor == 10)
        name = "Windows '98";
    else if (v.Major == 4 && v.Minor == 90)
        name = "Windows ME";
    else if (v.Major == 3 && v.Minor == 51)
        name = "Windows NT 3.51";
    else if (v.Major == 5 && v.Minor == 0)
        name = "Windows 2000";
    else if (v.Major == 5 && v.Minor == 1)
        name = "Windows XP";
    else if (v.Major == 5 && v.Minor == 2)
        name = "Windows .NET Server";

    // At most 128 characters are used. The single letters A and C become release names; other
    // non-blank text is appended as it stands.
    std::string sp = Trim(v.ServicePack.substr(0, 128));
    if (sp == "A")
        name += " Second Edition";
    else if (sp == "C")
        name += " OSR2";
    else if (!sp.empty())
        name += " " + sp;
    return name;
}

// A system that is not Windows at all (Linux) is a modern, wide-character desktop: it counts as
// the NT family and as later than Windows 2000, and never as one of the old 4.x versions, whatever
// its kernel numbers are.
static bool IsOtherSystem(const platform::VersionRecord& v) { return v.Platform == VersionPlatform::Other; }

bool IsWinNT(platform::System& system) {
    auto v = system.versionRecord();
    return v.Platform == VersionPlatform::NT || IsOtherSystem(v);
}

bool IsWin2000OrLater(platform::System& system) {
    auto v = system.versionRecord();
    // NT 4.0 fails on the major number; the 95, 98 and ME line fails on the platform, whatever its
    // number.
    return (v.Platform == VersionPlatform::NT && v.Major > 4) || IsOtherSystem(v);
}

bool IsWinME(platform::System& system) {
    auto v = system.versionRecord();
    return !IsOtherSystem(v) && v.Major == 4 && v.Minor == 90;
}

bool IsWin95OrNT4(platform::System& system) {
    auto v = system.versionRecord();
    // The numbers 4.0 alone cover both 95 and NT 4.0, so the platform is tested only to keep out
    // another system whose kernel happens to be 4.0.
    return !IsOtherSystem(v) && v.Major == 4 && v.Minor == 0;
}

bool IsWinXP(platform::System& system) {
    auto v = system.versionRecord();
    return v.Platform == VersionPlatform::NT && v.Major == 5 && v.Minor == 1;
}

// Lines follow the order of the names, standard ones first and then the extras; a name without a
// value gets no line. True therefore means that a version resource was found, even if the list
// stays empty.
bool ReadVersionInfo(platform::System& system, const std::string& file, const std::vector<std::string>& extra,
                     std::vector<std::string>& list) {
    static const char* const kStandardNames[] = {
        "CompanyName",     "FileDescription",  "FileVersion", "InternalName",   "LegalCopyright",
        "LegalTradeMarks", "OriginalFileName", "ProductName", "ProductVersion", "Comments"};
    // Language 0413 with code page 04E4, as the program's own resources are written.
    static const std::string kSubBlock = R"(\\StringFileInfo\\041304E4\\)";

    list.clear();
    std::vector<std::string> names(std::begin(kStandardNames), std::end(kStandardNames));
    names.insert(names.end(), extra.begin(), extra.end());

    auto resource = system.readVersionResource(file);
    if (!resource) return false;
    for (const std::string& name : names) {
        if (auto value = resource->query(kSubBlock + name)) list.push_back(name + "=" + *value);
    }
    return true;
}

std::string GetVersionValue(std::string_view name, const std::vector<std::string>& list) {
    // The equals sign is part of the key, so a name that merely begins another one does not match.
    // "FILEVERSION=" has 12 characters, so "FileVersion=1.2" yields the text from index 12, "1.2".
    const std::string key = UpperCase(name) + "=";
    for (const std::string& line : list) {
        if (line.size() >= key.size() && UpperCase(std::string_view(line).substr(0, key.size())) == key)
            return line.substr(key.size(), 256);
    }
    return "";
}

std::string WindowsUserName(platform::System& system) {
    constexpr std::size_t kBufferSize = 254;
    auto raw = system.userNameWithTerminator();
    // The size includes the terminator: 254 bytes pass as a name of 253 characters, 255 are
    // refused.
    if (!raw || raw->empty() || raw->size() > kBufferSize) return kUnknownUserName;
    std::string name = raw->substr(0, raw->size() - 1);
    // The explicit length 3 brings the zero into the search set; without it the string would end
    // before the zero and an embedded one would go unnoticed.
    if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        return kUnknownUserName;
    return name;
}

// A hit is at least 1, since the program path is skipped; an empty argument list gives -1.
int FindSwitch(const std::vector<std::string>& args, std::string_view name) {
    for (std::size_t i = 1; i < args.size(); ++i)
        if (SameText(args[i], name)) return static_cast<int>(i);
    return -1;
}

} // namespace pw
