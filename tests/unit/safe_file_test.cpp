#include "base/Exceptions.h"
#include "base/SafeFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace pw;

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
    test_hooks::FailNextWriteBeforeRename();
    EXPECT_THROW(WriteFileAtomic(path, "new contents that never land\r\n"), EFileError);
    EXPECT_EQ(ReadFileBytes(path), "old contents\r\n");
    WriteFileAtomic(path, "later save works\r\n");
    EXPECT_EQ(ReadFileBytes(path), "later save works\r\n");
}

TEST(SafeFile, AnUnwritableFolderRaisesAndNamesTheFile) {
    test::TempDir dir;
    dir.write("plainfile", "x");
    const auto path = dir.file("plainfile") + "/inside.ini"; // parent is not a folder
    try {
        WriteFileAtomic(path, "data");
        FAIL() << "expected EFileError";
    } catch (const EFileError& e) {
        EXPECT_NE(std::string(e.what()).find("inside.ini"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(ReadFileBytes(path));
    EXPECT_FALSE(AppendToFile(path, "x"));
}

TEST(SafeFile, BinaryContentSurvives) {
    test::TempDir dir;
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += char(i);
    WriteFileAtomic(dir.file("b"), bytes);
    EXPECT_EQ(ReadFileBytes(dir.file("b")), bytes);
}
