#pragma once
// The program's and the user's folders (the latter as the XDG base directory rules name them).

#include <string>

namespace pw::platform::linux_backend {

// Full path of the running executable (/proc/self/exe); empty when it cannot be read.
std::string ExecutablePath();

// $HOME, else the password database's home folder, else "/".
std::string HomeDirectory();
// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
std::string XdgConfigHome();
// $XDG_DATA_HOME when it is an absolute path, else ~/.local/share.
std::string XdgDataHome();
// $XDG_CACHE_HOME when it is an absolute path, else ~/.cache.
std::string XdgCacheHome();

// Creates the folder and its parents (mode 0700 for new ones); false when it does not exist
// afterwards.
bool MakeFolders(const std::string& path);

// The folder part of a path ("/a/b" -> "/a"; "b" -> ".").
std::string ParentFolder(const std::string& path);

} // namespace pw::platform::linux_backend
