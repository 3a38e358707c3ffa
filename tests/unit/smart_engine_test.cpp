/*
 * Checks how the engine scores a text against weighted words and how it keeps two word lists,
 * captions and URLs, in an ini file. The counting tests pass a filled list to the static
 * CountPoints and touch no file. The file tests put exact bytes on disk, build an engine, whose
 * constructor already loads, creates or converts the file, and then compare the lists and the
 * bytes left behind. Key order, blank lines and CRLF line ends therefore count.
 */
#include "base/Exceptions.h"
#include "base/SafeFile.h"
#include "core/SmartEngine.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace pw {
// Has to sit in the namespace of TSmartCheck, where googletest finds it by argument-dependent
// lookup to print failed comparisons.
void PrintTo(const TSmartCheck& c, std::ostream* os) {
    *os << "{" << c.Value << ", " << c.Points << ", " << (c.WholeWord ? "whole" : "partial") << "}";
}
} // namespace pw

using pw::TSmartCheck;
using pw::TSmartChecks;
using pw::TSmartEngine;

namespace {

std::vector<TSmartCheck> ItemsOf(const TSmartChecks& list) {
    std::vector<TSmartCheck> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Items(i));
    return out;
}

const char* const kEmptyVersion2 =
    "[General]\r\nVersion=2.0\r\n\r\n[Captions]\r\nItemCount=0\r\n\r\n[URLs]\r\nItemCount=0\r\n";

} // namespace

// Upper-casing changes the ASCII letters and leaves the ä as it is. AddCopy stores the value
// unchanged.
TEST(SmartChecks, AddUpperCasesAddCopyKeepsAndBadIndexesRaiseTheListError) {
    TSmartChecks list;
    list.Add("Pop-up ä", 5, false);
    list.AddCopy(TSmartCheck{"lower", 7, true});
    EXPECT_EQ(ItemsOf(list), (std::vector<TSmartCheck>{{"POP-UP ä", 5, false}, {"lower", 7, true}}));
    for (int bad : {-1, 2}) {
        try {
            list.Items(bad);
            ADD_FAILURE() << bad;
        } catch (const pw::EListError& e) {
            EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(bad) + ")");
        }
    }
    TSmartChecks copy;
    copy.Assign(list);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(copy.Count(), 2);
}

struct CountCase {
    const char* name;
    std::vector<TSmartCheck> items; // added with Add
    const char* text;
    int points;
    const char* report;
};

// Positions are 1-based: in "Free ad here" the word starts at 6. A whole word needs a non-letter
// or the text's edge on both sides, and digits and non-ASCII bytes are no letters, so "AD2" hits
// and "ADS" does not. Overlapping hits all score: "aa" in "aaa" gives 2 + 2 = 4. Hits are ordered
// by position, then by place in the list.
TEST(SmartEngineCountPoints, WholeWordPartialRepeatedAndOrderedHits) {
    const TSmartCheck wholeAd{"ad", 10, true}, partAd{"ad", 10, false};
    // The \xe9 literal is split because a hex escape would also swallow the a and d behind it,
    // which are hex digits.
    const CountCase cases[] = {
        {"whole word between blanks", {wholeAd}, "Free ad here", 10, "AD at position 6 (10 points)"},
        {"whole word touching a letter", {wholeAd}, "Read more", 0, ""},
        {"a digit is no letter", {wholeAd}, "AD2 offer", 10, "AD at position 1 (10 points)"},
        {"letter behind the word", {wholeAd}, "ADS here", 0, ""},
        {"end of text and punctuation", {wholeAd}, "buy.ad", 10, "AD at position 5 (10 points)"},
        {"non-ASCII bytes are no letters",
         {wholeAd},
         "\xe9"
         "ad\xe9",
         10,
         "AD at position 2 (10 points)"},
        {"partial word inside a word", {partAd}, "Read more", 10, "AD at position 3 (10 points)"},
        {"two hits in position order",
         {wholeAd},
         "ad, and AD!",
         20,
         "AD at position 1 (10 points)\r\nAD at position 9 (10 points)"},
        {"three occurrences count three times",
         {partAd},
         "adadad",
         30,
         "AD at position 1 (10 points)\r\nAD at position 3 (10 points)\r\nAD at position 5 (10 points)"},
        {"overlapping hits",
         {{"aa", 2, false}},
         "aaa",
         4,
         "AA at position 1 (2 points)\r\nAA at position 2 (2 points)"},
        {"same position in list order",
         {{"pop", 5, false}, {"popup", 7, true}},
         "a popup",
         12,
         "POP at position 3 (5 points)\r\nPOPUP at position 3 (7 points)"},
        {"same position, other list order",
         {{"popup", 7, true}, {"pop", 5, false}},
         "a popup",
         12,
         "POPUP at position 3 (7 points)\r\nPOP at position 3 (5 points)"},
        {"position before list order",
         {{"up", 1, false}, {"pop", 5, false}},
         "popup",
         6,
         "POP at position 1 (5 points)\r\nUP at position 4 (1 points)"},
        {"an empty value never occurs", {{"", 5, false}, {"", 5, true}}, "any text", 0, ""},
        {"empty text", {partAd}, "", 0, ""},
    };
    for (const auto& c : cases) {
        TSmartChecks list;
        for (const auto& item : c.items)
            list.Add(item.Value, item.Points, item.WholeWord);
        const pw::TPointCount got = TSmartEngine::CountPoints(c.text, list);
        EXPECT_EQ(got.Points, c.points) << c.name;
        EXPECT_EQ(got.Report, c.report) << c.name;
    }
}

TEST(SmartEngineCountPoints, TotalsSaturateInsteadOfOverflowing) {
    TSmartChecks list;
    list.Add("x", 2000000000, false);
    // Three hits make 6000000000, more than a 32-bit int holds, so the total stops at its maximum.
    EXPECT_EQ(TSmartEngine::CountPoints("xxx", list).Points, 2147483647);
}

class SmartEngineFile : public ::testing::Test {
  protected:
    std::string path(const char* name = "SmartEngine.ini") const { return dir.file(name); }
    pw::test::TempDir dir;
};

// The constructor alone has to create the folders and the file; nothing here makes them first or
// calls Save.
TEST_F(SmartEngineFile, MissingFileIsCreatedInVersion2WithTwoEmptySections) {
    TSmartEngine engine(dir.file("settings/user/SmartEngine.ini"));
    EXPECT_EQ(engine.CaptionChecks().Count() + engine.URLChecks().Count(), 0);
    EXPECT_EQ(dir.read("settings/user/SmartEngine.ini"), kEmptyVersion2);
}

// Version 1 lines hold a word and its points but no whole-word flag, so the items load as whole
// words. Points that are no number become 0, and a line without an equals sign gives no item. The
// first file has no Version key and still counts as version 1.
TEST_F(SmartEngineFile, Version1IsReadAndRewrittenAsVersion2) {
    const char* const version1Files[] = {
        "[Captions]\r\npopup=15\r\n[URLs]\r\nads.example = 20\r\nbad=xx\r\n",
        "[General]\r\nVersion=1.0\r\n\r\n[Captions]\r\npopup=15\r\n\r\n[URLs]\r\nads.example=20\r\nbad=xx\r\nno "
        "equals\r\n",
    };
    for (const char* content : version1Files) {
        dir.write("SmartEngine.ini", content);
        TSmartEngine engine(path());
        EXPECT_EQ(ItemsOf(engine.CaptionChecks()), (std::vector<TSmartCheck>{{"POPUP", 15, true}})) << content;
        EXPECT_EQ(ItemsOf(engine.URLChecks()), (std::vector<TSmartCheck>{{"ADS.EXAMPLE", 20, true}, {"BAD", 0, true}}))
            << content;
        EXPECT_EQ(dir.read("SmartEngine.ini"),
                  "[General]\r\nVersion=2.0\r\n\r\n[Captions]\r\nCaption 0=POPUP\r\nPoints 0=15\r\nWholeWord 0=1\r\n"
                  "ItemCount=1\r\n\r\n[URLs]\r\nURL 0=ADS.EXAMPLE\r\nPoints 0=20\r\nWholeWord 0=1\r\nURL 1=BAD\r\n"
                  "Points 1=0\r\nWholeWord 1=1\r\nItemCount=2\r\n")
            << content;
    }
}

TEST_F(SmartEngineFile, AFailedConversionKeepsTheOldFileAndTheLoadedItems) {
    const std::string old = "[Captions]\r\npopup=15\r\n";
    dir.write("SmartEngine.ini", old);
    // Armed before the engine exists, because the constructor does the conversion. It must neither
    // throw nor drop the item it has read.
    pw::test_hooks::FailNextWriteBeforeRename();
    TSmartEngine engine(path());
    EXPECT_EQ(engine.CaptionChecks().Count(), 1);
    EXPECT_EQ(dir.read("SmartEngine.ini"), old);
}

// URL item 1 has points but no URL and no WholeWord key. ItemCount=2 still makes it an item, so
// the name falls back to (UNKNOWN) and the flag to true.
TEST_F(SmartEngineFile, Version2MissingKeysTakeTheirDefaults) {
    dir.write("SmartEngine.ini", "[General]\r\nVersion=2.0\r\n[Captions]\r\nCaption 0=win\r\nPoints 0=3\r\n"
                                 "WholeWord 0=0\r\nItemCount=1\r\n[URLs]\r\nURL 0=doubleclick\r\nPoints 0=40\r\n"
                                 "WholeWord 0=0\r\nPoints 1=9\r\nItemCount=2\r\n");
    TSmartEngine engine(path());
    EXPECT_EQ(ItemsOf(engine.CaptionChecks()), (std::vector<TSmartCheck>{{"WIN", 3, false}}));
    EXPECT_EQ(ItemsOf(engine.URLChecks()),
              (std::vector<TSmartCheck>{{"DOUBLECLICK", 40, false}, {"(UNKNOWN)", 9, true}}));
}

// Save updates existing keys in place and puts new ones at the end of their section, which is why
// URL 0 comes after ItemCount. Caption 1 stays in the file, and it is ItemCount=1 that keeps B
// from coming back on the next load.
TEST_F(SmartEngineFile, SaveWritesKeyByKeyAndKeepsStaleKeysWhichLoadIgnores) {
    dir.write("SmartEngine.ini", "; mine\r\n[General]\r\nVersion=2.0\r\nOther=kept\r\n[Captions]\r\n"
                                 "Caption 0=A\r\nPoints 0=1\r\nWholeWord 0=1\r\nCaption 1=B\r\nPoints 1=2\r\n"
                                 "WholeWord 1=0\r\nItemCount=2\r\n[URLs]\r\nItemCount=0\r\n");
    {
        TSmartEngine engine(path());
        engine.CaptionChecks().Clear();
        engine.CaptionChecks().Add("c", 5, false);
        engine.URLChecks().Add("u", 6, true);
        engine.Save();
    }
    EXPECT_EQ(dir.read("SmartEngine.ini"),
              "; mine\r\n[General]\r\nVersion=2.0\r\nOther=kept\r\n[Captions]\r\nCaption 0=C\r\nPoints 0=5\r\n"
              "WholeWord 0=0\r\nCaption 1=B\r\nPoints 1=2\r\nWholeWord 1=0\r\nItemCount=1\r\n[URLs]\r\nItemCount=1\r\n"
              "URL 0=U\r\nPoints 0=6\r\nWholeWord 0=1\r\n");
    TSmartEngine again(path());
    EXPECT_EQ(ItemsOf(again.CaptionChecks()), (std::vector<TSmartCheck>{{"C", 5, false}}));
    EXPECT_EQ(ItemsOf(again.URLChecks()), (std::vector<TSmartCheck>{{"U", 6, true}}));
}

TEST_F(SmartEngineFile, LoadFromAppendsBehindHeldItemsAndLeavesTheOtherFileAlone) {
    dir.write("SmartEngine.ini", "[General]\r\nVersion=2.0\r\n[Captions]\r\nCaption 0=own\r\nPoints 0=1\r\n"
                                 "WholeWord 0=1\r\nItemCount=1\r\n[URLs]\r\nItemCount=0\r\n");
    const std::string imported = "[Captions]\r\nfree=7\r\n[URLs]\r\nads=3\r\n"; // version 1.0
    dir.write("import.pse", imported);
    TSmartEngine engine(path());
    // The import is version 1, but unlike the engine's own file it must not be converted on disk.
    engine.LoadFrom(path("import.pse"));
    EXPECT_EQ(engine.FileName(), path());
    EXPECT_EQ(ItemsOf(engine.CaptionChecks()), (std::vector<TSmartCheck>{{"OWN", 1, true}, {"FREE", 7, true}}));
    EXPECT_EQ(ItemsOf(engine.URLChecks()), (std::vector<TSmartCheck>{{"ADS", 3, true}}));
    EXPECT_EQ(dir.read("import.pse"), imported);

    // OWN is read from disk a second time, so 2 held items become 3. A fresh load needs cleared
    // lists first.
    engine.Load(); // Load appends as well
    EXPECT_EQ(engine.CaptionChecks().Count(), 3);
}

TEST_F(SmartEngineFile, SaveAsWritesTheOtherFileAndRestoresTheNameAlsoOnFailure) {
    TSmartEngine engine(path());
    engine.URLChecks().Add("x", 1, true);
    engine.SaveAs(path("export.pse"));
    EXPECT_EQ(engine.FileName(), path());
    EXPECT_EQ(dir.read("SmartEngine.ini"), kEmptyVersion2);
    TSmartEngine exported(path("export.pse"));
    EXPECT_EQ(ItemsOf(exported.URLChecks()), (std::vector<TSmartCheck>{{"X", 1, true}}));

    // A regular file stands where the path needs a folder, so the export fails. The name must come
    // back although SaveAs leaves by an exception.
    dir.write("plainfile", "x");
    EXPECT_THROW(engine.SaveAs(path("plainfile") + "/export.pse"), pw::EFileError);
    EXPECT_EQ(engine.FileName(), path());
}

struct CountFileCase {
    const char* itemCount;
    int expected;
};

// Items 1 and 2 of a count of 3 have no keys and still load. 2147483647 fits an int and is cut to
// 4, while 99999999999 does not fit and gives 0, like negative, empty or non-numeric counts.
TEST_F(SmartEngineFile, MalformedCountsLoadNoMoreItemsThanTheSectionHasLines) {
    // The section below has 4 lines; a count beyond that cannot describe real items.
    const CountFileCase cases[] = {
        {"1", 1}, {"  3 ", 3}, {"2147483647", 4}, {"99999999999", 0}, {"-5", 0}, {"abc", 0}, {"", 0},
    };
    for (const auto& c : cases) {
        dir.write("SmartEngine.ini", std::string("[General]\r\nVersion=2.0\r\n[Captions]\r\nCaption 0=a\r\n"
                                                 "Points 0=1\r\nWholeWord 0=1\r\nItemCount=") +
                                         c.itemCount + "\r\n");
        TSmartEngine engine(path());
        EXPECT_EQ(engine.CaptionChecks().Count(), c.expected) << "'" << c.itemCount << "'";
        EXPECT_EQ(engine.URLChecks().Count(), 0);
    }
}

TEST_F(SmartEngineFile, AFileThatCannotBeReadIsLeftAloneAndSaveReportsTheFailure) {
    // A folder under the file's name cannot be read or replaced as a file, even by root, whom file
    // permissions would not stop.
    std::filesystem::create_directories(dir.path() / "SmartEngine.ini");
    TSmartEngine engine(path());
    EXPECT_EQ(engine.CaptionChecks().Count(), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "SmartEngine.ini"));
    // Construction got past the same obstacle without throwing; it is the explicit Save that
    // reports it.
    EXPECT_THROW(engine.Save(), pw::EFileError);
}

TEST_F(SmartEngineFile, MakeCurrentSnapshotsTheLists) {
    TSmartEngine engine(path());
    engine.CaptionChecks().Add("a", 1, true);
    EXPECT_EQ(engine.CurrentCaptionChecks().Count(), 0);
    // Copies both lists: the caption cleared afterwards stays in the snapshot, and the URL added
    // afterwards does not get in.
    engine.MakeCurrent();
    engine.CaptionChecks().Clear();
    engine.URLChecks().Add("u", 1, true);
    EXPECT_EQ(engine.CurrentCaptionChecks().Count(), 1);
    EXPECT_EQ(engine.CurrentURLChecks().Count(), 0);
}
