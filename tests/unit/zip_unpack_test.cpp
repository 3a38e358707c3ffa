// Archives that would unpack to far more than they weigh are refused before anything lands.

#include "net/NetExceptions.h"
#include "net/ZipUnpack.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <fstream>

using namespace pw;
namespace fs = std::filesystem;

namespace {

// An archive of `entries` entries of `size` zero bytes each, compressed (a few KB per 10 MB).
std::string Bomb(const test::TempDir& dir, std::size_t entries, std::size_t size) {
    // The file serves only to build the archive: its bytes are read back into memory and it is
    // deleted before returning, so callers get nothing but the string.
    const std::string path = dir.file("bomb.zip");
    int err = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    const std::string zeros(size, '\0');
    for (std::size_t i = 0; i < entries; ++i) {
        // The final 0 leaves the buffer with the caller, and libzip reads its sources only in
        // zip_close, so zeros must stay alive until then. That also lets every entry share the one
        // buffer.
        zip_source_t* s = zip_source_buffer(z, zeros.data(), zeros.size(), 0);
        zip_file_add(z, ("part" + std::to_string(i) + ".dat").c_str(), s, ZIP_FL_ENC_RAW);
    }
    zip_close(z);
    std::ifstream in(path, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    fs::remove(path);
    return bytes;
}

} // namespace

TEST(ZipUnpack, ArchivesBeyondTheLimitsAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* what;
        std::size_t entries, size;
    } cases[] = {
        {"entries that add up past the total", 5, 16u << 20},
        {"more entries than allowed", kMaxUnpackedEntries + 1, 1},
    };
    // The first case declares 5 x 16 MiB = 80 MiB in few entries; the second has one byte per
    // entry, so there the count is what matters.
    for (const auto& c : cases) {
        test::TempDir dir;
        const std::string archive = Bomb(dir, c.entries, c.size);
        EXPECT_LT(archive.size(), 1u << 20) << c.what;
        const std::string folder = dir.file("data");
        EXPECT_THROW(UnpackArchive(archive, folder), EReplyError) << c.what;
        // A folder that was never created and one left empty both pass.
        EXPECT_TRUE(!fs::exists(folder) || fs::is_empty(folder)) << c.what;
    }
}

TEST(ZipUnpack, AnArchiveWithinTheLimitsUnpacksWhole) {
    test::TempDir dir;
    const std::string archive = Bomb(dir, 3, 1u << 20);
    const auto names = UnpackArchive(archive, dir.file("data"));
    ASSERT_EQ(names.size(), 3u);
    // The returned names are joined to the target folder here, so they must be relative to it.
    for (const auto& n : names) EXPECT_EQ(fs::file_size(dir.path() / "data" / n), 1u << 20) << n;
}
