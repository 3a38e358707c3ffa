/*
 * Locates the running executable and the user's base folders, and creates folders on request. The
 * three Xdg functions use their environment variable if absoluteEnv accepts it, else add a fixed
 * suffix to HomeDirectory. Nothing is cached, and a returned folder need not exist until
 * MakeFolders is called on it.
 */
#include "platform/linux/XdgPaths.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pw::platform::linux_backend {

namespace {

std::string absoluteEnv(const char* name) {
    const char* v = std::getenv(name);
    if (v && v[0] == '/') return v;
    return {};
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

std::string ExecutablePath() {
    std::vector<char> buf(4096);
    for (;;) {
        auto n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        // readlink neither terminates the text nor reports truncation, so a result filling the
        // buffer may be cut short and is retried with double the size, up to 1 MiB.
        if (std::size_t(n) < buf.size()) return std::string(buf.data(), std::size_t(n));
        if (buf.size() >= (1u << 20)) return {};
        buf.resize(buf.size() * 2);
    }
}

std::string HomeDirectory() {
    if (auto home = absoluteEnv("HOME"); !home.empty()) return home;
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? std::size_t(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // pw_dir points into buf, so it must be copied into the returned string before buf goes away.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return "/";
}

std::string XdgConfigHome() {
    if (auto dir = absoluteEnv("XDG_CONFIG_HOME"); !dir.empty()) return dir;
    auto home = HomeDirectory();
    // Dropping a home of "/" gives "/.config" instead of "//.config".
    return (home == "/" ? "" : home) + "/.config";
}

std::string XdgDataHome() {
    if (auto dir = absoluteEnv("XDG_DATA_HOME"); !dir.empty()) return dir;
    auto home = HomeDirectory();
    return (home == "/" ? "" : home) + "/.local/share";
}

std::string XdgCacheHome() {
    if (auto dir = absoluteEnv("XDG_CACHE_HOME"); !dir.empty()) return dir;
    auto home = HomeDirectory();
    return (home == "/" ? "" : home) + "/.cache";
}

bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    if (isFolder(path)) return true;
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        // "/a/b" yields "/a" at pos 2, then "/a/b" at pos 4.
        if (pos < path.size() && path[pos] != '/') continue;
        auto part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    // EEXIST also comes back for a plain file, so the result is checked again.
    return isFolder(path);
}

std::string ParentFolder(const std::string& path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

} // namespace pw::platform::linux_backend
