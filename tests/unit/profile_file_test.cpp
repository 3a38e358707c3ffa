/*
 * Tests the reading and editing of INI files on real files in a temporary folder. Raw text is put
 * on disk, edited through ProfileFile, and then compared byte for byte or read again by a second
 * object on the same path, which shows whether the object's own picture and the file still agree.
 * A write reaches the disk at once, except between beginBatch and commitBatch, where the commit
 * writes everything together.
 */
#include "base/Exceptions.h"
#include "base/SafeFile.h"
#include "platform/ProfileFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <random>

using pw::platform::ProfileFile;

TEST(ProfileFile, MissingFileReadsAsEmptyAndIsCreatedByTheFirstWrite) {
    pw::test::TempDir dir;
    ProfileFile ini(dir.file("new.ini"));
    EXPECT_EQ(ini.readString("Sounds", "KillSound", "def"), "def");
    EXPECT_FALSE(ini.sectionExists("Sounds"));
    ini.writeString("Sounds", "KillSound", "/x/Kill.wav");
    EXPECT_EQ(dir.read("new.ini"), "[Sounds]\r\nKillSound=/x/Kill.wav\r\n");
}

TEST(ProfileFile, ReadsWithoutRegardToCaseAndTrimmed) {
    pw::test::TempDir dir;
    dir.write("a.ini", "; comment\n[ General ]\n  Use Boss Key =  1  \nLaunches=3\n[general]\nLaunches=99\n");
    ProfileFile ini(dir.file("a.ini"));
    struct Case {
        const char *section, *key, *value;
    } cases[] = {
        {"general", "use boss key", "1"}, {"GENERAL", "LAUNCHES", "3"}, // the first section of a name wins
        {"General", "Missing", "(default)"}, {"Nope", "Launches", "(default)"},
    };
    for (const auto& c : cases) EXPECT_EQ(ini.readString(c.section, c.key, "(default)"), c.value) << c.key;
}

TEST(ProfileFile, WritesUpdateInPlaceAppendToTheSectionAndKeepOtherLines) {
    pw::test::TempDir dir;
    dir.write("a.ini", "; keep me\r\n[A]\r\nx=1\r\nstray line\r\n\r\n[B]\r\ny=2\r\n");
    ProfileFile ini(dir.file("a.ini"));
    ini.writeString("a", "X", "10");    // in place, the key as written now
    ini.writeString("A", "z", "3");     // appended at the end of its section, before the blank line
    ini.writeString("C", "w", "4");     // new section at the end
    // The spaces go to the file as given and are trimmed on reading, so the fresh object below
    // returns 5.
    ini.writeString("B", "y", " 5 ");
    // A blank line is put before the new section [C], as the text did not end in one.
    EXPECT_EQ(dir.read("a.ini"),
              "; keep me\r\n[A]\r\nX=10\r\nstray line\r\nz=3\r\n\r\n[B]\r\ny= 5 \r\n\r\n[C]\r\nw=4\r\n");
    ProfileFile again(dir.file("a.ini"));
    EXPECT_EQ(again.readString("B", "y", ""), "5");
    EXPECT_EQ(again.sectionKeys("A"), (std::vector<std::string>{"X", "z"}));
}

TEST(ProfileFile, ABatchWritesOnceWithTheSameResult) {
    pw::test::TempDir dir;
    ProfileFile oneByOne(dir.file("one.ini")), batched(dir.file("batch.ini"));
    batched.beginBatch();
    // S0 and S1 alternate, so from the third write on a key goes into a section that is already
    // there: k2 has to land at the end of S0, before S1.
    for (ProfileFile* f : {&oneByOne, &batched})
        for (int i = 0; i < 5; ++i) f->writeString("S" + std::to_string(i % 2), "k" + std::to_string(i), "v");
    EXPECT_FALSE(pw::ReadFileBytes(dir.file("batch.ini"))) << "nothing written before the commit";
    batched.commitBatch();
    EXPECT_EQ(dir.read("batch.ini"), dir.read("one.ini"));
}

TEST(ProfileFile, AFailedWriteChangesNothing) {
    pw::test::TempDir dir;
    // A plain file stands where the path needs a folder, so the write cannot succeed; afterwards
    // the value must not linger in memory either.
    dir.write("notafolder", "x");
    ProfileFile ini(dir.file("notafolder") + "/s.ini");
    EXPECT_THROW(ini.writeString("S", "k", "v"), pw::EFileError);
    EXPECT_FALSE(ini.readValue("S", "k"));
}

TEST(ProfileFile, ALineBreakInAValueDoesNotCorruptTheFile) {
    pw::test::TempDir dir;
    ProfileFile ini(dir.file("a.ini"));
    // Written as it stands, the value would add a [General] section ahead of the real one, and as
    // the first section of a name wins, Launches would read 999.
    ini.writeString("Server", "Username", "evil\r\n[General]\r\nLaunches=999");
    ini.writeString("General", "Launches", "1");
    ProfileFile again(dir.file("a.ini"));
    EXPECT_EQ(again.readString("General", "Launches", ""), "1");
    EXPECT_EQ(again.sectionNames(), (std::vector<std::string>{"Server", "General"}));
}

// The indexes must give the answers a fresh read of the written text gives, whatever the
// edits: names differing in case, duplicate sections, keys that look like sections or
// comments, "]" and "=" inside names, values with line breaks.
TEST(ProfileFile, EditsReadBackAsAFreshReadOfTheFileWould) {
    pw::test::TempDir dir;
    dir.write("r.ini", "pre=1\r\n[A]\r\nk=1\r\n\r\n[a]\r\nk=2\r\n;c=3\r\n\r\n\r\n[B]\r\n=x\r\n");
    const std::vector<std::string> sections = {"A", "a", "B", "C", "", " D ", "E]F", "[G]"};
    const std::vector<std::string> keys = {"k", "K", "x", ";c", "[S]", "a=b", " p ", "q\r\nr", ""};
    // The fixed seed repeats the same run within one build. The order in which function arguments
    // are evaluated is left to the compiler, so another one may make different edits at the same
    // step.
    std::mt19937 rng(21);
    auto pick = [&rng](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
    ProfileFile ini(dir.file("r.ini"));
    for (int step = 0; step < 300; ++step) {
        const bool batch = rng() % 4 == 0;
        if (batch) ini.beginBatch();
        // One draw in six deletes a key and four write. Erasing a section takes a second draw and
        // happens in about one step of 24, so the text has time to build up.
        switch (rng() % 6) {
        case 0:
            ini.deleteKey(pick(sections), pick(keys));
            break;
        case 1:
            if (rng() % 4 == 0) ini.eraseSection(pick(sections));
            break;
        default:
            ini.writeString(pick(sections), pick(keys), "v" + std::to_string(step) + (step % 7 ? "" : "\nx"));
        }
        if (batch) ini.commitBatch();
        ASSERT_EQ(dir.read("r.ini"), ini.text()) << "step " << step;
        ProfileFile fresh(dir.file("r.ini"));
        ASSERT_EQ(fresh.text(), ini.text()) << "step " << step;
        ASSERT_EQ(fresh.sectionNames(), ini.sectionNames()) << "step " << step;
        for (const auto& s : sections) {
            ASSERT_EQ(fresh.sectionKeys(s), ini.sectionKeys(s)) << "step " << step << " [" << s << "]";
            for (const auto& k : keys)
                ASSERT_EQ(fresh.readValue(s, k), ini.readValue(s, k)) << "step " << step << " [" << s << "] " << k;
        }
    }
}

TEST(ProfileFile, RunsOfEmptyLinesAreKeptLineForLine) {
    pw::test::TempDir dir;
    // The new key goes after the last line of its section that is not blank, and the blank lines
    // behind it stay. A line of one space counts as blank but keeps its space, and two CRs in a
    // row are two line ends. Where the text already ends in a blank line, no further one is put
    // before a new section.
    struct Case {
        const char *name, *text, *written; // `written`: after writing A/new=1
    } cases[] = {
        {"runs between keys and at the end", "[A]\r\nk=1\r\n\r\n\r\n\r\nm=2\r\n\r\n\r\n",
         "[A]\r\nk=1\r\n\r\n\r\n\r\nm=2\r\nnew=1\r\n\r\n\r\n"},
        {"LF and CR line ends, blanks between the runs", "[A]\n\n\n \n\r\r[B]\n\n",
         "[A]\r\nnew=1\r\n\r\n\r\n \r\n\r\n\r\n[B]\r\n\r\n"},
        {"nothing but line breaks", "\n\n\n\n", "\r\n\r\n\r\n\r\n[A]\r\nnew=1\r\n"},
        {"a run before the first section", "\r\n\r\n[A]\r\n", "\r\n\r\n[A]\r\nnew=1\r\n"},
    };
    for (const Case& c : cases) {
        dir.write("e.ini", c.text);
        ProfileFile ini(dir.file("e.ini"));
        ini.writeString("A", "new", "1");
        EXPECT_EQ(dir.read("e.ini"), c.written) << c.name;
        EXPECT_EQ(ProfileFile(dir.file("e.ini")).text(), c.written) << c.name;
    }
}
