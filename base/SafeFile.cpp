#include "base/SafeFile.h"

#include "base/Exceptions.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

// Durability needs fsync, which the standard library does not offer: this is the one
// place in the core that calls the operating system directly.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pw {

namespace fs = std::filesystem;

namespace {
std::atomic<bool> gFailBeforeRename{false};
const char* const kTempMark = ".~";

std::string TempNameFor(const std::string& path) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "%s%012llx", kTempMark,
                  static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
    return path + suffix;
}

bool IsTempName(const std::string& name) {
    const std::size_t at = name.rfind(kTempMark);
    if (at == std::string::npos || at == 0 || name.size() - at != 2 + 12) return false;
    return name.find_first_not_of("0123456789abcdef", at + 2) == std::string::npos;
}

[[noreturn]] void Fail(const std::string& path, int err) {
    throw EFileError("Cannot write \"" + path + "\": " + std::strerror(err));
}

struct TRead {
    std::string Data; // at most maxBytes
    bool More = false; // the file holds more than that
};

// Reads at most maxBytes of a regular file and tells whether there is more. With `onlyWhole`, a
// file whose size says it is larger is not read at all.
std::optional<TRead> ReadRegularFile(const std::string& path, std::uint64_t maxBytes, bool onlyWhole) {
    // Not blocking on a FIFO left where a file should be: only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    TRead r;
    if (onlyWhole && std::uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        r.More = true;
        return r;
    }
    r.Data.reserve(std::size_t(std::min<std::uint64_t>(std::uint64_t(st.st_size), maxBytes)));
    char buf[65536];
    for (;;) {
        // A file growing while it is read is held to the same limit: one byte past it says so.
        const std::size_t want = std::size_t(std::min<std::uint64_t>(sizeof buf, maxBytes + 1 - r.Data.size()));
        const ssize_t n = ::read(fd, buf, want);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        const std::size_t room = std::size_t(maxBytes - r.Data.size());
        if (std::size_t(n) > room) {
            r.Data.append(buf, room);
            r.More = true;
            break;
        }
        r.Data.append(buf, std::size_t(n));
    }
    ::close(fd);
    return r;
}
} // namespace

std::optional<std::string> ReadFileBytes(const std::string& path, std::uint64_t maxBytes) {
    auto read = ReadRegularFile(path, maxBytes, true);
    if (!read) return std::nullopt;
    if (read->More)
        throw EFileTooLarge("The file \"" + path + "\" is larger than " + std::to_string(maxBytes >> 20) +
                            " MB; it was not read and is left as it is.");
    return std::move(read->Data);
}

std::optional<TFileStart> ReadFileStart(const std::string& path, std::uint64_t maxBytes) {
    auto read = ReadRegularFile(path, maxBytes, false);
    if (!read) return std::nullopt;
    return TFileStart{std::move(read->Data), !read->More};
}

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
    const std::string tmp = TempNameFor(path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) Fail(path, errno);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            ::unlink(tmp.c_str());
            Fail(path, err);
        }
        p += w;
        left -= std::size_t(w);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        Fail(path, err);
    }
    if (gFailBeforeRename.exchange(false)) {
        // Leave the temporary file behind, as a crash would.
        throw EFileError("Cannot write \"" + path + "\": interrupted before the rename");
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        ::unlink(tmp.c_str());
        Fail(path, err);
    }
    std::string dir = fs::path(path).parent_path().string();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

bool AppendToFile(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

void EnsurePrivateFolder(const std::string& folder) {
    std::error_code ec;
    fs::path path(folder);
    std::vector<fs::path> missing;
    for (fs::path p = path; !p.empty() && !fs::exists(p, ec); p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            throw EFileError("Cannot create the folder \"" + it->string() + "\": " + std::strerror(errno));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        throw EFileError("Cannot use the folder \"" + folder + "\": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw EFolderRefused("The data folder \"" + folder + "\" " +
                             (S_ISDIR(st.st_mode) ? "belongs to another user" : "is not a folder") +
                             "; Popwarden will not keep its data there.");
    if ((st.st_mode & 077) != 0 && ::chmod(folder.c_str(), st.st_mode & 0700) != 0)
        throw EFileError("Cannot make the folder \"" + folder + "\" private: " + std::strerror(errno));
}

FolderLock::FolderLock(const std::string& folder) : file_((fs::path(folder) / ".lock").string()) {
    // The owner removes the file when it lets go, so a lock may be taken on a file that is
    // being removed: it only counts while the name still leads to the locked file.
    for (int attempt = 0; attempt < 10; ++attempt) {
        fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) throw EFileError("Cannot lock the folder \"" + folder + "\": " + std::strerror(errno));
        if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            ::close(fd_);
            fd_ = -1;
            if (err == EWOULDBLOCK)
                throw EFolderRefused("Another Popwarden is already running on the folder \"" + folder + "\".");
            throw EFileError("Cannot lock the folder \"" + folder + "\": " + std::strerror(err));
        }
        struct stat held {}, named {};
        if (::fstat(fd_, &held) == 0 && ::lstat(file_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return;
        ::close(fd_);
        fd_ = -1;
    }
    throw EFileError("Cannot lock the folder \"" + folder + "\": its lock file keeps changing");
}

FolderLock::~FolderLock() {
    if (fd_ < 0) return;
    // Removed while still held: nothing is left behind once the program has ended.
    ::unlink(file_.c_str());
    ::close(fd_);
}

int RemoveStaleTempFiles(const std::string& folder) {
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        struct stat st {};
        if (!IsTempName(name) || ::lstat(it->path().c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode) || st.st_uid != ::getuid()) continue;
        if (::unlink(it->path().c_str()) == 0) ++removed;
    }
    return removed;
}

namespace test_hooks {
void FailNextWriteBeforeRename() {
    gFailBeforeRename = true;
}
} // namespace test_hooks

} // namespace pw
