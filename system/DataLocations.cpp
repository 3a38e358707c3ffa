/*
 * Picks the program's folders from a single test, whether the program folder accepts a new file.
 * The folders it sets end in "/", so callers can append names directly. Nothing is created here
 * except the short-lived probe file.
 */
#include "system/DataLocations.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>

namespace pw {

namespace {

// An empty name becomes "/", and the empty test also keeps back() off an empty string.
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

} // namespace

std::string TDataLocations::DataFolderOf(const std::string& userName) const {
    return Portable ? UsersFolder + userName + "/" : UsersFolder;
}

bool FolderTakesFiles(const std::string& folder) {
    namespace fs = std::filesystem;
    // Numbering the probes keeps simultaneous calls within the process from sharing a file.
    static std::atomic<unsigned> serial{0};
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    const fs::path probe = fs::path(folder) / (".popwarden-write-test-" + std::to_string(serial++));
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << 'x';
        // Pushes the byte out of the stream's buffer so that a full disk shows in the test below,
        // not unnoticed at closing.
        out.flush();
        if (!out) {
            fs::remove(probe, ec);
            return false;
        }
    }
    return fs::remove(probe, ec) && !ec;
}

TDataLocations DecideDataLocations(const std::string& programFolder, const std::string& xdgDataHome,
                                   const std::string& xdgCacheHome, const std::string& homeFolder) {
    TDataLocations l;
    l.ProgramFolder = WithSlash(programFolder);
    l.Portable = FolderTakesFiles(l.ProgramFolder);
    if (l.Portable) {
        l.WriteFolder = l.ProgramFolder;
        l.UsersFolder = l.ProgramFolder + "settings/";
        l.ExportFolder = l.ProgramFolder;
    } else {
        l.WriteFolder = WithSlash(xdgCacheHome) + "popwarden/";
        l.UsersFolder = WithSlash(xdgDataHome) + "popwarden/";
        l.ExportFolder = WithSlash(homeFolder);
    }
    return l;
}

} // namespace pw
