/*
 * Checks how the folders for settings, written files and exports follow from whether the program's
 * folder accepts a file. A writable folder keeps all of them beside the program; otherwise they go
 * to the XDG folders and the home folder. Only the program folders under the fixture's temporary
 * folder are real; the XDG and home paths are plain text to compare.
 */
#include "system/DataLocations.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace pw {
namespace {

class DataLocationsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The seed and the test's name keep the tests' folders apart.
        dir = fs::temp_directory_path() / ("pw-locations-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an interrupted run may have left.
        fs::remove_all(dir);
        fs::create_directories(dir / "program");
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(DataLocationsTest, AWritableProgramFolderKeepsEverythingBesideTheProgram) {
    const std::string program = (dir / "program").string();
    auto l = DecideDataLocations(program, "/xdg/data", "/xdg/cache", "/home/u");
    EXPECT_TRUE(l.Portable);
    EXPECT_EQ(l.ProgramFolder, program + "/");
    EXPECT_EQ(l.WriteFolder, program + "/");
    EXPECT_EQ(l.DataFolderOf("Anna"), program + "/settings/Anna/");
    EXPECT_EQ(l.ExportFolder, program + "/");
    // The probe leaves nothing behind.
    EXPECT_TRUE(fs::is_empty(dir / "program"));
}

TEST_F(DataLocationsTest, AFolderThatTakesNoFilesSendsDataAndWrittenFilesToTheXdgFolders) {
    // Neither a missing folder nor one of the kernel's takes a file, also for root.
    for (std::string program : {(dir / "missing").string() + "/", std::string("/proc/")}) {
        SCOPED_TRACE(program);
        // One XDG path ends in a slash and the other does not; both results must have exactly one.
        auto l = DecideDataLocations(program, "/xdg/data", "/xdg/cache/", "/home/u");
        EXPECT_FALSE(l.Portable);
        EXPECT_EQ(l.ProgramFolder, program);
        EXPECT_EQ(l.WriteFolder, "/xdg/cache/popwarden/");
        EXPECT_EQ(l.DataFolderOf("Anna"), "/xdg/data/popwarden/");
        EXPECT_EQ(l.ExportFolder, "/home/u/");
    }
}

} // namespace
} // namespace pw
