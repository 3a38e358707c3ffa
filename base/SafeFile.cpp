#include "base/SafeFile.h"

#include "base/Exceptions.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>

// Durability needs fsync, which the standard library does not offer: this is the one
// place in the core that calls the operating system directly.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pw {

namespace fs = std::filesystem;

namespace {
std::atomic<bool> gFailBeforeRename{false};

std::string TempNameFor(const std::string& path) {
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".~%012llx", static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
    return path + suffix;
}

[[noreturn]] void Fail(const std::string& path, int err) {
    throw EFileError("Cannot write \"" + path + "\": " + std::strerror(err));
}
} // namespace

std::optional<std::string> ReadFileBytes(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string data;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.append(buf, n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    if (!ok) return std::nullopt;
    return data;
}

void WriteFileAtomic(const std::string& path, std::string_view bytes) {
    const std::string tmp = TempNameFor(path);
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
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
    // Keep the permissions of the file being replaced.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) ::chmod(tmp.c_str(), st.st_mode & 07777);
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

namespace test_hooks {
void FailNextWriteBeforeRename() { gFailBeforeRename = true; }
} // namespace test_hooks

} // namespace pw
