/*
 * Unpacks a ZIP archive held in memory into one flat folder. UnpackArchive opens the bytes through
 * libzip, makes two passes over the entries and reports failures by exception. The first pass adds
 * up declared sizes, so an oversized archive or a full disk is refused before any file is written;
 * the second reads each entry whole, counting real bytes, and writes it under the name
 * BareEntryName gives. A failure in the second pass leaves the files already written in place.
 */
#include "net/ZipUnpack.h"

#include "base/Exceptions.h"
#include "base/SafeFile.h"
#include "net/NetExceptions.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>

namespace pw {

std::string BareEntryName(std::string_view entryName) {
    // Both separators count, whatever the platform: "docs\a.txt" gives "a.txt", while "docs/"
    // leaves nothing and is rejected below.
    auto cut = entryName.find_last_of("/\\");
    std::string_view bare = cut == std::string_view::npos ? entryName : entryName.substr(cut + 1);
    if (bare.empty() || bare == "." || bare == "..") return {};
    if (bare.find('\0') != std::string_view::npos) return {};
    return std::string(bare);
}

namespace {

struct ArchiveCloser {
    // Discarding closes the archive without writing any change back to its source.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string ZipErrorText(zip_error_t* err) {
    // Copied before zip_error_fini, which may release the string libzip returned.
    std::string text = zip_error_strerror(err);
    zip_error_fini(err);
    return text;
}

} // namespace

std::vector<std::string> UnpackArchive(std::string_view archive, const std::string& folder) {
    zip_error_t err;
    zip_error_init(&err);
    // The 0 leaves the buffer with the caller: libzip reads straight from `archive`, which must
    // stay valid until `zip` is closed.
    zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &err);
    if (!src) throw EReplyError("Damaged archive: " + ZipErrorText(&err));
    std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &err));
    if (!zip) {
        // A failed open does not take over the source, so it is freed here; after success the
        // archive owns it.
        zip_source_free(src);
        throw EReplyError("Damaged archive: " + ZipErrorText(&err));
    }
    zip_error_fini(&err);

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw EFileError("Cannot create folder " + folder + ": " + ec.message());

    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    if (count < 0 || std::size_t(count) > kMaxUnpackedEntries)
        throw EReplyError("Archive has too many entries: " + std::to_string(count));
    // The sizes the archive declares, checked before anything is written; reading holds each
    // entry to its declared size's limits again, as the declaration may lie.
    std::uint64_t declared = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            declared += std::min<std::uint64_t>(st.size, kMaxUnpackedTotalSize + 1);
    }
    if (declared > kMaxUnpackedTotalSize) throw EReplyError("Archive too large when unpacked");
    // Needs one and a half times the declared size plus 1 MiB: 10 MiB declared asks for 16 MiB. If
    // the query fails, the check is skipped.
    const auto space = std::filesystem::space(folder, ec);
    // Room for the entries and a margin, as each is written beside the file it replaces.
    if (!ec && space.available < declared + (declared >> 1) + (1u << 20))
        throw EFileError("Not enough free disk space in " + folder + " to unpack the archive");

    std::vector<std::string> names;
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            throw EReplyError("Damaged archive: entry " + std::to_string(i) + " cannot be read");
        std::string stored = st.name;
        // Recorded before the skip below, so the result also lists entries that produce no file.
        names.push_back(stored);
        std::string bare = BareEntryName(stored);
        if (bare.empty()) continue;
        if ((st.valid & ZIP_STAT_SIZE) && st.size > kMaxUnpackedEntrySize)
            throw EReplyError("Archive entry too large: " + stored);

        std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip.get(), static_cast<zip_uint64_t>(i), 0));
        if (!file) throw EReplyError("Damaged archive: " + std::string(zip_strerror(zip.get())));
        std::string data;
        char chunk[65536];
        for (;;) {
            zip_int64_t n = zip_fread(file.get(), chunk, sizeof chunk);
            if (n < 0) throw EReplyError("Damaged archive entry " + stored + ": " + zip_file_strerror(file.get()));
            if (n == 0) break;
            // Tested before appending, so `data` never outgrows the entry limit.
            if (data.size() + static_cast<std::size_t>(n) > kMaxUnpackedEntrySize)
                throw EReplyError("Archive entry too large: " + stored);
            total += static_cast<std::uint64_t>(n);
            if (total > kMaxUnpackedTotalSize) throw EReplyError("Archive too large when unpacked");
            data.append(chunk, static_cast<std::size_t>(n));
        }
        // Entries sharing a bare name, such as "a/x.txt" and "b/x.txt", go to the same file; the
        // later one wins.
        WriteFileAtomic((std::filesystem::path(folder) / bare).string(), data);
    }
    return names;
}

} // namespace pw
