#pragma once
// Where the program reads and writes. The one place that decides it.
//
// A program folder that takes files (the build folder, a portable copy) keeps everything, as
// designed: the per-user data folders below it in "settings/<user>/", and the files the program
// writes for itself beside the executable. An installed, read-only program folder is only read:
// the user's data goes to $XDG_DATA_HOME/popwarden/ and the written files to
// $XDG_CACHE_HOME/popwarden/. The default files are read from the program folder either way.

#include <string>

namespace pw {

struct TDataLocations {
    std::string ProgramFolder; // shipped files; trailing "/"
    std::string WriteFolder;   // logs, server replies, update information, forum files, read
                               // marks, temporary settings; trailing "/"
    std::string UsersFolder;   // the per-user data folders, or the user's own one; trailing "/"
    bool Portable = true;      // everything stays in the program folder

    // The per-user data folder (settings, lists, point lists), with a trailing "/".
    std::string DataFolderOf(const std::string& userName) const;
    // Where an export is offered first: the program folder when portable, else the home folder.
    std::string ExportFolder;
};

// `xdgDataHome` and `xdgCacheHome` are the user's base folders (no trailing "/" needed);
// `homeFolder` is offered for exports of an installed program.
TDataLocations DecideDataLocations(const std::string& programFolder, const std::string& xdgDataHome,
                                   const std::string& xdgCacheHome, const std::string& homeFolder);

// True when a new file can be created (and removed again) in the folder; tried for real, as
// permission bits say nothing for root or a read-only mount.
bool FolderTakesFiles(const std::string& folder);

} // namespace pw
