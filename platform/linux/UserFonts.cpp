/*
 * Installs a font by copying it into a folder under its own file name, after a look at its header.
 * InstallUserFont reads the whole file first, and returns early when the target is already the
 * same file or holds the same bytes; otherwise a target of that name is replaced.
 */
#include "platform/linux/UserFonts.h"

#include "base/SafeFile.h"
#include "platform/linux/XdgPaths.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace pw::platform::linux_backend {

namespace {

// The caller must have checked that at + width lies within b.
std::uint32_t bigEndian(std::string_view b, std::size_t at, std::size_t width) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < width; ++i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

std::string realPath(const std::string& path) {
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}

} // namespace

bool IsFontFileHeader(std::string_view b) {
    if (b.size() < 12) return false;
    const std::string_view tag = b.substr(0, 4);
    if (tag == "ttcf") {
        const std::uint32_t fonts = bigEndian(b, 8, 4);
        // Each font needs a 4-byte offset after the 12 header bytes; dividing the size avoids
        // overflow from a huge count.
        return fonts >= 1 && fonts <= (b.size() - 12) / 4;
    }
    // The length is given because the literal starts with a zero byte and would otherwise read as
    // empty.
    if (tag != std::string_view("\0\1\0\0", 4) && tag != "OTTO" && tag != "true") return false;
    const std::uint32_t tables = bigEndian(b, 4, 2);
    // Each table record takes 16 bytes: 12 tables need at least 12 + 192 = 204 bytes.
    return tables >= 1 && tables <= (b.size() - 12) / 16;
}

bool InstallUserFont(const std::string& file, const std::string& fontFolder) {
    auto bytes = ReadFileBytes(file);
    if (!bytes || !IsFontFileHeader(*bytes)) return false;
    const auto slash = file.find_last_of('/');
    const std::string target = fontFolder + "/" + (slash == std::string::npos ? file : file.substr(slash + 1));
    const std::string source = realPath(file);
    if (!source.empty() && source == realPath(target)) return true;
    if (auto existing = ReadFileBytes(target); existing && *existing == *bytes) return true;
    if (!MakeFolders(fontFolder)) return false;
    try {
        WriteFileAtomic(target, *bytes);
    } catch (const std::runtime_error&) {
        return false;
    }
    return true;
}

} // namespace pw::platform::linux_backend
