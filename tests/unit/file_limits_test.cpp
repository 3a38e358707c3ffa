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
#include <vector>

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
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1) << c.file << ": nothing written beside it";
    }
}

// A blacklist file grown past the limit (a download poisoned it) used to leave all four lists
// unloaded, and the scan then crashed on them at every start.
TEST(FileLimits, AnOversizedListFileCostsItsOwnListAloneAndIsNeverWritten) {
    // A list file of `items` items of 2 KiB, the caption of each its number.
    auto listText = [](const char* section, int items) {
        std::string text = std::string("[") + section + "]\r\nCount=" + std::to_string(items) + "\r\n";
        for (int i = 0; i < items; ++i) {
            const std::string n = std::to_string(i);
            text += "Caption " + n + "=" + n + std::string(2040, 'x') + "\r\nRegistred " + n +
                    "=2024-01-02 03:04:05\r\nDetections " + n + "=0\r\nEnabled " + n + "=1\r\nUploaded " + n +
                    "=1\r\n";
        }
        return text;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, std::string>> files;
        const char* large; // the file that must stay untouched
        std::vector<bool> held; // caption black, URL black, caption exclusion, URL exclusion
        std::vector<int> counts;
    } cases[] = {
        {"URL blacklist",
         {{"BlackCaptions.ini", listText("Caption Blacklist", 2)},
          {"BlackURLs.ini", listText("URL Blacklist", 8400)},
          {"ExclCaptions.ini", listText("Caption Exclusionlist", 3)},
          {"ExclURLs.ini", listText("URLs Exclusionlist", 1)}},
         "BlackURLs.ini",
         {false, true, false, false},
         {2, -1, 3, 1}},
        {"seed of every list",
         {{"BLEXLists.ini", listText("Caption Blacklist", 2) + listText("URL Blacklist", 8400) +
                                listText("Caption Exclusionlist", 3)}},
         "BLEXLists.ini",
         {false, true, true, true},
         {2, -1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        for (const auto& [file, text] : c.files)
            WriteFileAtomic(dir.file(file), text);
        const std::string large = dir.file(c.large);
        ASSERT_GT(fs::file_size(large), kMaxFileBytes);
        const std::string& before = c.files.size() == 1 ? c.files[0].second : c.files[1].second;
        const auto written = fs::last_write_time(large);
        // The URL blacklist takes the items that end within the limit.
        const std::string& text = c.files.size() == 1 ? c.files[0].second : c.files[1].second;
        int fit = 0;
        for (std::size_t at = text.find("\r\nUploaded ", text.find("[URL Blacklist]")); at < kMaxFileBytes;
             at = text.find("\r\nUploaded ", at + 1))
            if (text.find("\r\n", at + 2) + 2 <= kMaxFileBytes) ++fit;
        ASSERT_GT(fit, 7000);

        TBlexLists lists = CreateBlexLists(dir.path().string() + "/");
        TBLEXItems* all[] = {lists.CaptionBlacklist.get(), lists.URLBlacklist.get(), lists.CaptionExclusionlist.get(),
                             lists.URLExclusionlist.get()};
        for (std::size_t i = 0; i < 4; ++i) {
            ASSERT_NE(all[i], nullptr);
            EXPECT_EQ(all[i]->Held(), c.held[i]) << all[i]->Name();
            EXPECT_EQ(all[i]->Count(), c.counts[i] < 0 ? fit : c.counts[i]) << all[i]->Name();
        }
        const std::string why = lists.URLBlacklist->HeldReason();
        EXPECT_NE(why.find(large), std::string::npos) << why;
        EXPECT_NE(why.find("larger than 16 MB"), std::string::npos) << why;
        EXPECT_NE(why.find("The other lists are loaded as usual"), std::string::npos) << why;

        // Saving, as the program does every few seconds and at the end, never writes the file
        // that was not read whole; an export of that list still writes what it holds.
        lists.URLBlacklist->Add("new item", 0, 45000.0, true, false);
        for (TBLEXItems* list : all)
            list->Save();
        lists.URLBlacklist->SaveAs(dir.file("export.pbu"));
        lists = {};
        EXPECT_EQ(ReadFileBytes(large, 2 * kMaxFileBytes), before);
        EXPECT_EQ(fs::last_write_time(large), written);
        TBLEXItems exported("", "URL Blacklist");
        exported.LoadFrom(dir.file("export.pbu"), false);
        EXPECT_EQ(exported.Count(), fit + 1);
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
