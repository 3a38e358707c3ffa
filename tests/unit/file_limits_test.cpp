// Files beyond the size the program reads are refused with a message naming them, and left
// exactly as they were, whichever loader meets them.

#include "base/Exceptions.h"
#include "base/SafeFile.h"
#include "core/BlexItems.h"
#include "core/Settings.h"
#include "core/SmartEngine.h"
#include "platform/ProfileFile.h"
#include "platform/sim/SimPlatform.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <sys/stat.h>

using namespace pw;
namespace fs = std::filesystem;

namespace {

// A file one byte over the limit: its first bytes are real content, the rest a hole.
void WriteOversized(const std::string& path) {
    WriteFileAtomic(path, "[Captions]\r\nword=5\r\n");
    fs::resize_file(path, kMaxFileBytes + 1);
}

} // namespace

TEST(FileLimits, EveryLoaderRefusesAnOversizedFileAndLeavesItAlone) {
    auto platform = platform::sim::createSimPlatform();
    struct Case {
        const char* file;
        std::function<void(const std::string&)> load;
    } cases[] = {
        {"Popwarden.ini",
         [&](const std::string& f) { TSettings s(f, fs::path(f).parent_path().string(), *platform->registry); }},
        {"SmartEngine.ini", [](const std::string& f) { TSmartEngine e(f); }},
        {"BlackCaptions.ini", [](const std::string& f) { CreateBlexLists(fs::path(f).parent_path().string() + "/"); }},
        {"ExclURLs.ini",
         [](const std::string& f) {
             WriteFileAtomic(fs::path(f).parent_path().string() + "/BlackCaptions.ini", "");
             CreateBlexLists(fs::path(f).parent_path().string() + "/");
         }},
        {"BLEXLists.ini", [](const std::string& f) { CreateBlexLists(fs::path(f).parent_path().string() + "/"); }},
        {"registry.ini", [](const std::string& f) { platform::ProfileFile p(f); }},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const std::string path = dir.file(c.file);
        WriteOversized(path);
        const auto written = fs::last_write_time(path);
        try {
            c.load(path);
            ADD_FAILURE() << c.file << " was read";
        } catch (const EFileTooLarge& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
        }
        EXPECT_EQ(fs::file_size(path), kMaxFileBytes + 1) << c.file;
        EXPECT_EQ(fs::last_write_time(path), written) << c.file;
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), c.file == std::string("ExclURLs.ini") ? 2 : 1)
            << c.file << ": nothing written beside it";
    }
}

TEST(FileLimits, AFileAtTheLimitIsReadAndOtherKindsOfFileAreNot) {
    test::TempDir dir;
    const std::string path = dir.file("big.ini");
    WriteFileAtomic(path, "x");
    fs::resize_file(path, kMaxFileBytes);
    auto bytes = ReadFileBytes(path);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(bytes->size(), kMaxFileBytes);
    EXPECT_THROW(ReadFileBytes(path, kMaxFileBytes - 1), EFileTooLarge);
    // A folder or a FIFO where a file should be reads as no file, without waiting for a writer.
    fs::create_directory(dir.file("folder.ini"));
    EXPECT_FALSE(ReadFileBytes(dir.file("folder.ini")));
    ASSERT_EQ(::mkfifo(dir.file("fifo.ini").c_str(), 0600), 0);
    EXPECT_FALSE(ReadFileBytes(dir.file("fifo.ini")));
}
