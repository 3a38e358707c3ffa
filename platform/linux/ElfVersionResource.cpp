/*
 * Finds a version resource in an ELF file by walking its section headers. ReadElfVersionResource
 * takes word size and byte order from the identification bytes, loads the section name table,
 * looks the section up by name and passes its bytes to ParseVersionBlob, which turns string pairs
 * into values. File access goes through FileReader, which checks a range against the file size
 * before it allocates or reads. Data that does not add up ends the search with nullopt.
 */
#include "platform/linux/ElfVersionResource.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>

namespace pw::platform::linux_backend {

namespace {

// The explicit length keeps the NUL in the view; built from the literal alone, it would stop
// before it.
constexpr std::string_view BlobMagic{"PWVRES1\0", 8};
// Far above any real resource; keeps a forged size from making us read a whole file.
constexpr std::uint64_t MaxBlobSize = 1u << 20;
constexpr std::uint32_t MaxSections = 1u << 20;
constexpr std::uint32_t SHT_NOBITS = 8;
constexpr std::uint16_t SHN_XINDEX = 0xffff;

// Reads ranges of the file, refusing any that reach past its end.
class FileReader {
  public:
    explicit FileReader(const std::string& path) : in_(path, std::ios::binary) {
        if (!in_) return;
        in_.seekg(0, std::ios::end);
        auto end = in_.tellg();
        if (end < 0) return;
        size_ = std::uint64_t(end);
        ok_ = true;
    }
    bool ok() const { return ok_; }
    bool fits(std::uint64_t offset, std::uint64_t count) const {
        // Subtracting avoids a sum that could wrap around. With a size of 100 and an offset of 90,
        // a count of up to 10 fits.
        return ok_ && offset <= size_ && count <= size_ - offset;
    }

    std::optional<std::string> read(std::uint64_t offset, std::uint64_t count) {
        if (!fits(offset, count)) return std::nullopt;
        std::string out(count, '\0');
        // Error flags left by an earlier failed read would make the seek fail too.
        in_.clear();
        in_.seekg(std::streamoff(offset));
        if (count > 0) in_.read(out.data(), std::streamsize(count));
        if (!in_) return std::nullopt;
        return out;
    }

  private:
    std::ifstream in_;
    std::uint64_t size_ = 0;
    bool ok_ = false;
};

// Integer fields in the file's byte order.
class Fields {
  public:
    Fields(std::string_view bytes, bool bigEndian) : bytes_(bytes), big_(bigEndian) {}
    // Does no bounds check: offset + width must lie within the bytes given. The most significant
    // byte is taken first, so the little-endian bytes 34 12 (hex) give 0x1234.
    std::uint64_t get(std::size_t offset, std::size_t width) const {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < width; ++i) {
            auto b = std::uint8_t(bytes_[offset + (big_ ? i : width - 1 - i)]);
            v = (v << 8) | b;
        }
        return v;
    }

  private:
    std::string_view bytes_;
    bool big_;
};

// Offsets up to shstrndx count from the start of the ELF header, those from name on from the start
// of a section header. wordSize is the width of shoff, offset and size, which differs between the
// two classes.
struct Layout {
    bool is64;
    std::size_t headerSize, shoff, shentsize, shnum, shstrndx; // ELF header field offsets
    std::size_t sectionHeaderSize, name, type, offset, size, link, wordSize;
};

constexpr Layout Elf32{false, 52, 32, 46, 48, 50, 40, 0, 4, 16, 20, 24, 4};
constexpr Layout Elf64{true, 64, 40, 58, 60, 62, 64, 0, 4, 24, 32, 40, 8};

struct Section {
    std::uint32_t name = 0, type = 0, link = 0;
    std::uint64_t offset = 0, size = 0;
};

} // namespace

std::optional<VersionResource> ParseVersionBlob(std::string_view blob) {
    if (blob.substr(0, BlobMagic.size()) != BlobMagic) return std::nullopt;
    blob.remove_prefix(BlobMagic.size());
    // Cuts off the text before the next NUL and moves past it; nullopt when no NUL is left, so a
    // truncated pair is rejected.
    auto next = [&blob]() -> std::optional<std::string_view> {
        auto end = blob.find('\0');
        if (end == std::string_view::npos) return std::nullopt;
        auto text = blob.substr(0, end);
        blob.remove_prefix(end + 1);
        return text;
    };
    VersionResource res;
    for (;;) {
        auto path = next();
        if (!path) return std::nullopt;
        // The empty path is the one successful way out; bytes after it are ignored.
        if (path->empty()) return res;
        auto value = next();
        if (!value) return std::nullopt;
        res.Values[VersionResource::normalisePath(std::string(*path))] = std::string(*value);
    }
}

std::optional<VersionResource> ReadElfVersionResource(const std::string& file) {
    FileReader reader(file);
    if (!reader.ok()) return std::nullopt;
    auto ident = reader.read(0, 16);
    if (!ident || ident->compare(0, 4,
                                 "\x7f"
                                 "ELF") != 0)
        return std::nullopt;
    // Class 1 is 32-bit and 2 is 64-bit; data 1 is little-endian and 2 big-endian. The header's
    // length depends on the class, hence the separate read of 16 bytes first.
    const char cls = (*ident)[4], data = (*ident)[5];
    if ((cls != 1 && cls != 2) || (data != 1 && data != 2)) return std::nullopt;
    const Layout& l = cls == 2 ? Elf64 : Elf32;
    const bool big = data == 2;

    auto header = reader.read(0, l.headerSize);
    if (!header) return std::nullopt;
    Fields h(*header, big);
    const std::uint64_t shoff = h.get(l.shoff, l.wordSize);
    const std::uint64_t shentsize = h.get(l.shentsize, 2);
    std::uint64_t shnum = h.get(l.shnum, 2);
    std::uint64_t shstrndx = h.get(l.shstrndx, 2);
    // An offset of 0 means there is no section table. Entries may be larger than the known layout,
    // since shentsize is the stride; the lower bound also keeps it from being zero in the division
    // below.
    if (shoff == 0 || shentsize < l.sectionHeaderSize) return std::nullopt;

    auto sectionAt = [&](std::uint64_t index) -> std::optional<Section> {
        if (index > (std::numeric_limits<std::uint64_t>::max() - shoff) / shentsize) return std::nullopt;
        auto bytes = reader.read(shoff + index * shentsize, l.sectionHeaderSize);
        if (!bytes) return std::nullopt;
        Fields s(*bytes, big);
        Section sec;
        sec.name = std::uint32_t(s.get(l.name, 4));
        sec.type = std::uint32_t(s.get(l.type, 4));
        sec.offset = s.get(l.offset, l.wordSize);
        sec.size = s.get(l.size, l.wordSize);
        sec.link = std::uint32_t(s.get(l.link, 4));
        return sec;
    };

    // Files with very many sections keep the real counts in the first section header.
    if (shnum == 0 || shstrndx == SHN_XINDEX) {
        auto first = sectionAt(0);
        if (!first) return std::nullopt;
        if (shnum == 0) shnum = first->size;
        if (shstrndx == SHN_XINDEX) shstrndx = first->link;
    }
    // The limit on shnum also keeps the product below from overflowing: 2^20 entries of at most
    // 65535 bytes stay under 2^36.
    if (shnum == 0 || shnum > MaxSections || shstrndx >= shnum) return std::nullopt;
    // The whole table must be in the file: a count that runs past its end is a damaged header.
    if (!reader.fits(shoff, shnum * shentsize)) return std::nullopt;

    auto names = sectionAt(shstrndx);
    if (!names || names->type == SHT_NOBITS || names->size > MaxBlobSize) return std::nullopt;
    auto nameTable = reader.read(names->offset, names->size);
    if (!nameTable) return std::nullopt;
    // Includes the terminating NUL, 12 bytes in total, so a longer name that merely begins with
    // ".pw_version" does not match.
    const std::string_view wanted{VersionSectionName, std::strlen(VersionSectionName) + 1};

    // Entry 0 is reserved and describes no real section.
    for (std::uint64_t i = 1; i < shnum; ++i) {
        auto sec = sectionAt(i);
        if (!sec) return std::nullopt;
        // The range check must come first, because compare throws when the position is beyond the
        // end of the table.
        if (sec->name >= nameTable->size() || nameTable->compare(sec->name, wanted.size(), wanted) != 0) continue;
        // A SHT_NOBITS section takes up no space in the file, so there is nothing to read. The
        // first section with the name decides; later ones are not tried.
        if (sec->type == SHT_NOBITS || sec->size > MaxBlobSize) return std::nullopt;
        auto blob = reader.read(sec->offset, sec->size);
        if (!blob) return std::nullopt;
        return ParseVersionBlob(*blob);
    }
    return std::nullopt;
}

} // namespace pw::platform::linux_backend
