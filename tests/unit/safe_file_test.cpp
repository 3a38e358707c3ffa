/*
 * Exercises atomic saves, private folders, the folder lock and the removal of stale temporary
 * files, against real files in a temporary directory that each test makes for itself. A save that
 * must fail is set up first through a test hook, which makes the next write stop before its
 * rename. The tests then look at the bytes, modes and directory entries left on disk, so a wrong
 * side effect shows even when the call itself reported success.
 */
#include "base/Exceptions.h"
#include "base/SafeFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>

#include <unistd.h>

using namespace pw;

// The second text is shorter than the first, so a write over the old bytes in place would leave a
// tail of the first version behind.
TEST(SafeFile, WriteReplacesTheWholeFile) {
    test::TempDir dir;
    const auto path = dir.file("a.ini");
    WriteFileAtomic(path, "first version, rather long\r\n");
    WriteFileAtomic(path, "second\r\n");
    EXPECT_EQ(ReadFileBytes(path), "second\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "no temporary files left";
}

TEST(SafeFile, AnInterruptedSaveLeavesTheOldFileWhole) {
    test::TempDir dir;
    const auto path = dir.file("lists.ini");
    WriteFileAtomic(path, "old contents\r\n");
    // The hook works for one write: the save after the failed one goes through without any reset.
    test_hooks::FailNextWriteBeforeRename();
    EXPECT_THROW(WriteFileAtomic(path, "new contents that never land\r\n"), EFileError);
    EXPECT_EQ(ReadFileBytes(path), "old contents\r\n");
    WriteFileAtomic(path, "later save works\r\n");
    EXPECT_EQ(ReadFileBytes(path), "later save works\r\n");
}

TEST(SafeFile, AnUnwritableFolderRaisesAndNamesTheFile) {
    test::TempDir dir;
    dir.write("plainfile", "x");
    // A path below a plain file fails for root as well, which a folder without write permission
    // would not.
    const auto path = dir.file("plainfile") + "/inside.ini"; // parent is not a folder
    try {
        WriteFileAtomic(path, "data");
        FAIL() << "expected EFileError";
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find("inside.ini"), std::string::npos) << e.what();
    }
    // Reading and appending report the failure in their result, where the write throws.
    EXPECT_FALSE(ReadFileBytes(path));
    EXPECT_FALSE(AppendToFile(path, "x"));
}

TEST(SafeFile, BinaryContentSurvives) {
    test::TempDir dir;
    std::string bytes;
    // Runs through all 256 byte values, so a stop at a zero byte or a translation of line ends
    // would change the content.
    for (int i = 0; i < 256; ++i) bytes += char(i);
    WriteFileAtomic(dir.file("b"), bytes);
    EXPECT_EQ(ReadFileBytes(dir.file("b")), bytes);
}

namespace {
unsigned Mode(const std::string& path) {
    return static_cast<unsigned>(std::filesystem::status(path).permissions()) & 0777u;
}
} // namespace

TEST(SafeFile, FilesAndTheDataFolderAreTheUsersAlone) {
    test::TempDir dir;
    const std::string path = dir.file("a.ini");
    dir.write("a.ini", "old");
    // The mode is set outright, because the one dir.write leaves could depend on the umask.
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    WriteFileAtomic(path, "new");
    EXPECT_EQ(Mode(path), 0600u) << "a replaced file does not keep a mode others can read";

    // Neither level exists yet, and both must come out as 0700, not just the last one.
    const std::string data = dir.file("settings/user/");
    EnsurePrivateFolder(data);
    EXPECT_EQ(Mode(dir.file("settings")), 0700u);
    EXPECT_EQ(Mode(data), 0700u);
    std::filesystem::permissions(data, std::filesystem::perms(0755));
    EnsurePrivateFolder(data);
    EXPECT_EQ(Mode(data), 0700u) << "an open folder is closed";

    dir.write("plain", "x");
    EXPECT_THROW(EnsurePrivateFolder(dir.file("plain")), EFileError);
    // The link points to a folder that was accepted just before, so being a link is the sole
    // ground for refusal.
    std::filesystem::create_directory_symlink(data, dir.file("link"));
    EXPECT_THROW(EnsurePrivateFolder(dir.file("link")), EFileError) << "a link to a folder is not the folder";
    // Giving a folder to another user takes root, so other runs skip this part.
    if (::getuid() == 0) {
        std::filesystem::create_directory(dir.file("foreign"));
        ASSERT_EQ(::chown(dir.file("foreign").c_str(), 4242, 4242), 0);
        try {
            EnsurePrivateFolder(dir.file("foreign"));
            ADD_FAILURE() << "a folder of another user was taken";
        } catch (const EFileError& e) {
            EXPECT_NE(std::string(e.what()).find(dir.file("foreign")), std::string::npos) << e.what();
        }
    }
}

TEST(SafeFile, OneLockPerFolder) {
    test::TempDir dir;
    {
        FolderLock first(dir.path().string());
        try {
            FolderLock second(dir.path().string());
            ADD_FAILURE() << "two locks on one folder";
        } catch (const EFileError& e) {
            EXPECT_NE(std::string(e.what()).find(dir.path().string()), std::string::npos) << e.what();
        }
        // The refused one must not take the holder's file with it.
        EXPECT_TRUE(std::filesystem::exists(dir.path() / ".lock"));
    }
    // Nothing is left behind by a program that ended (a SIGTERM included: it closes normally).
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".lock"));
    // The lock lives inside the macro's own block and is released before the next line looks for
    // the file.
    EXPECT_NO_THROW(FolderLock again(dir.path().string())) << "free once the holder goes";
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".lock"));
}

TEST(SafeFile, StaleTempFilesOfInterruptedSavesAreRemovedAndNothingElse) {
    test::TempDir dir;
    const std::string path = dir.file("lists.ini");
    WriteFileAtomic(path, "kept");
    // Three failed saves must leave three separate temporary files, or the count below would be
    // lower.
    for (int i = 0; i < 3; ++i) {
        test_hooks::FailNextWriteBeforeRename();
        EXPECT_THROW(WriteFileAtomic(path, "never landed"), EFileError);
    }
    // Near misses of a temporary name: no hex digits after the mark, no name before it, 13 digits,
    // capital digits, and nothing after the mark.
    const char* others[] = {"notes.~txt", ".~0123456789ab", "a.ini.~0123456789abc", "a.ini.~0123456789AB", "a.ini.~"};
    for (const char* name : others) dir.write(name, "user's own");
    EXPECT_EQ(RemoveStaleTempFiles(dir.path().string()), 3);
    EXPECT_EQ(ReadFileBytes(path), "kept");
    for (const char* name : others) EXPECT_EQ(dir.read(name), "user's own") << name;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1 + std::size(others));
}
