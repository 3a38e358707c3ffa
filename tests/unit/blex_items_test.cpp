/*
 * Exercises lists of caption and URL patterns from matching a text to surviving restarts on disk.
 * Lists made with an empty file name stay in memory for the matching and bounds tests. The file
 * tests share a temporary folder and fixed date formats from one fixture, write a file by hand or
 * through a list, and then read it back through a second list. A list with a file name saves
 * itself when it is destroyed, so scopes and explicit Destroy calls decide when the disk changes,
 * and their order matters. The start-up tests build all four lists through CreateBlexLists and
 * compare them with the files left in the folder.
 */
#include "core/BlexItems.h"
#include "base/DateTime.h"
#include "base/Exceptions.h"
#include "base/FormatSettings.h"
#include "base/KeyValue.h"
#include "core/ListMatching.h"
#include "base/SafeFile.h"
#include "base/TextUtil.h"
#include "platform/linux/LocaleFormats.h"
#include "platform/sim/SimPlatform.h"
#include "support/TempDir.h"
#include "system/PathMacros.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <locale.h>

using namespace pw;

namespace {

// The list files are written in the regional formats; fix them for every test.
class ListFormats : public ::testing::Test {
  protected:
    // FormatSettings() hands out one shared object, so the whole of it is copied before four
    // fields are overwritten. The day-first order matters to the hand-written files: 15/06/2004
    // must read as 15 June.
    void SetUp() override {
        saved_ = FormatSettings();
        FormatSettings().ShortDateFormat = "dd/mm/yyyy";
        FormatSettings().DateSeparator = '/';
        FormatSettings().LongTimeFormat = "hh:nn:ss";
        FormatSettings().TimeSeparator = ':';
    }
    // Also undoes what StartUnderLocale writes into the same settings, so a test that switches
    // locales needs to restore only its environment variable.
    void TearDown() override { FormatSettings() = saved_; }

    // A date is a count of days and a time is a fraction of one day, so the two can be added. With
    // the default arguments the fraction is 0, which is how the tests get a date that is saved
    // without a time.
    static TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0);
    }

    // The folder belongs to the fixture and therefore outlives the lists local to a test body. A
    // list that saves when it goes out of scope still finds its folder.
    test::TempDir dir_;

  private:
    TFormatSettings saved_;
};

// A list that leaves no file behind unless a test saves it on purpose.
TBLEXItems& Fill(TBLEXItems& list, std::initializer_list<std::pair<const char*, bool>> items) {
    // Items are appended in the order given, so the position in the braces is the index a look-up
    // returns. The detection count, date and uploaded flag are constants because matching does not
    // depend on them.
    for (const auto& [caption, enabled] : items)
        list.Add(caption, 0, 38000.0, enabled, false);
    return list;
}

} // namespace

// ---- Wildcard matching ------------------------------------------------------------------

struct MatchCase {
    const char* pattern;
    const char* text;
    bool matches;
};

class WildcardRules : public ::testing::TestWithParam<MatchCase> {};

// Pattern and text are each prepared before they are compared, and ignoring case relies on both
// steps. The failure message repeats the pair because the generated test name carries only an
// index.
TEST_P(WildcardRules, MatchesAsTheFourRulesSay) {
    const auto& c = GetParam();
    const TPreparedPattern p = PreparePattern(c.pattern);
    EXPECT_EQ(PatternMatches(p, PrepareMatchText(c.text)), c.matches) << c.pattern << " vs " << c.text;
}

// One star is taken off each end, and what remains is looked for literally. "*A*B*" leaves "A*B",
// which occurs in "xa*bx" but not in "xaxbx". "***" leaves a single literal star, while "**"
// leaves nothing and so matches nothing.
INSTANTIATE_TEST_SUITE_P(Patterns, WildcardRules,
                         ::testing::Values(
                             // both ends: anywhere in the text, case ignored
                             MatchCase{"*BANNER*", "Free banner offer", true}, MatchCase{"*banner*", "BANNER", true},
                             MatchCase{"*BANNER*", "Free bannr offer", false},
                             // no wildcard: the whole text
                             MatchCase{"BANNER", "banner", true}, MatchCase{"BANNER", "Free banner offer", false},
                             MatchCase{"BANNER", "banners", false},
                             // trailing: beginning of the text
                             MatchCase{"FREE*", "free stuff", true}, MatchCase{"FREE*", "get free stuff", false},
                             MatchCase{"FREE*", "free", true},
                             // leading: end of the text
                             MatchCase{"*.GIF", "http://ads.example.com/b.gif", true},
                             MatchCase{"*.GIF", "http://ads.example.com/b.gif?x=1", false},
                             // a star elsewhere is an ordinary character
                             MatchCase{"A*B", "a*b", true}, MatchCase{"A*B", "axb", false},
                             MatchCase{"*A*B*", "xa*bx", true}, MatchCase{"*A*B*", "xaxbx", false},
                             // nothing left to look for matches nothing
                             MatchCase{"*", "anything", false}, MatchCase{"*", "*", false},
                             MatchCase{"**", "**", false}, MatchCase{"", "", false}, MatchCase{"", "text", false},
                             // three stars: a star must occur
                             MatchCase{"***", "a*b", true}, MatchCase{"***", "ab", false}));

TEST(ListLookups, FirstMatchInListOrderAndDisabledItemsOnlyWhenAsked) {
    TBLEXItems list("", "Caption Blacklist");
    // The order and the flags are chosen so that the look-ups disagree: item 0 is disabled but
    // matches the widest range of casino texts, while items 1 and 2 are enabled and both match
    // "Online Casino".
    Fill(list, {{"*casino*", false}, {"*CASINO", true}, {"online casino", true}, {"*poker*", true}});

    EXPECT_EQ(MatchListItem("Online Casino", list, false), 0) << "the disabled item comes first in list order";
    EXPECT_EQ(MatchEnabledListItem("Online Casino", list), 1) << "two enabled items match, the first wins";
    // Item 1 wants the text to end in "casino" and item 2 wants exactly "online casino", so
    // "casino royale" fits neither. Item 0 would fit but is disabled.
    EXPECT_EQ(MatchEnabledListItem("casino royale", list), -1) << "only the disabled item matches";
    EXPECT_EQ(MatchListItem("casino royale", list, false), 0);
    EXPECT_EQ(MatchEnabledListItem("News", list), -1);

    // FindListItem compares captions as plain text, stars included. That is why "casino" finds
    // nothing further down, although as a text to match it would fit item 0.
    EXPECT_EQ(FindListItem("*CASINO*", list), 0) << "exact text, case ignored, disabled included";
    EXPECT_EQ(FindListItem("ONLINE CASINO", list), 2);
    EXPECT_EQ(FindListItem("Online Casino!", list), -1) << "no wildcards in an exact look-up";
    EXPECT_EQ(FindListItem("casino", list), -1);
}

TEST(ListLookups, AChangedCaptionIsMatchedByItsNewPattern) {
    TBLEXItems list("", "URL Blacklist");
    list.Add("*ads*", 0, 38000.0, true, false);
    // This match comes before the change on purpose: a pattern prepared for "*ads*" is then
    // already in use. If SetCaption left it in place, the next look-up would still return 0.
    ASSERT_EQ(MatchEnabledListItem("http://ads.example.com/", list), 0);
    list.Items(0).SetCaption("*popup*");
    EXPECT_EQ(MatchEnabledListItem("http://ads.example.com/", list), -1);
    EXPECT_EQ(MatchEnabledListItem("http://x.com/popup.htm", list), 0);
    list.Items(0).SetEnabled(false);
    EXPECT_EQ(MatchEnabledListItem("http://x.com/popup.htm", list), -1);
}

// ---- Key/value lines ----------------------------------------------------------------------

TEST(KeyValue, SplitsAtTheFirstEqualsSign) {
    // One line is run through both parsers. They must agree on the key and differ only in whether
    // the value stays text or becomes a number.
    struct Case {
        const char* line;
        const char* key;
        const char* strValue;
        std::int32_t intValue;
    };
    // Keys come back in upper case. Only the first equals sign splits, so "Caption 1=a=b=c" keeps
    // "a=b=c". 99999999999 does not fit in 32 bits and reads as 0 instead of wrapping, the same
    // result as for "yes". "=5" has an empty key but still yields 5, whereas a line without the
    // sign loses both parts.
    const Case cases[] = {
        {"Caption 0=Free banner", "CAPTION 0", "Free banner", 0},
        {"Caption 1=a=b=c", "CAPTION 1", "a=b=c", 0},
        {"Detections 3=42", "DETECTIONS 3", "42", 42},
        {"Detections 3=-7", "DETECTIONS 3", "-7", -7},
        {"Enabled 0=yes", "ENABLED 0", "yes", 0},
        {"Enabled 0=99999999999", "ENABLED 0", "99999999999", 0},
        {"Enabled 0=", "ENABLED 0", "", 0},
        {"=5", "", "5", 5},
        {"no equals sign", "", "", 0},
        {"", "", "", 0},
    };
    for (const Case& c : cases) {
        const TKeyValueStr s = ParseKeyValueStr(c.line);
        EXPECT_EQ(s.Key, c.key) << c.line;
        EXPECT_EQ(s.Value, c.strValue) << c.line;
        const TKeyValue v = ParseKeyValue(c.line);
        EXPECT_EQ(v.Key, c.key) << c.line;
        EXPECT_EQ(v.Value, c.intValue) << c.line;
    }
}

// ---- List files ---------------------------------------------------------------------------

TEST_F(ListFormats, SaveWritesThePositionalFormat) {
    // The two items differ in each field that has more than one written form: a date with and
    // without a time, both values of each flag, and a caption that contains the separator itself.
    TBLEXItems list(dir_.file("BlackCaptions.ini"), "Caption Blacklist");
    list.Add("*BANNER*", 3, At(2004, 6, 15, 12, 30, 5), true, false);
    list.Add("a=b", 0, At(2004, 1, 2), false, true);
    list.Save();
    // Each item takes exactly five lines in a fixed order, and the loader counts on that. The
    // second date has no time part because it falls on midnight, and "a=b" needs no escaping
    // because a line is split at its first equals sign.
    EXPECT_EQ(dir_.read("BlackCaptions.ini"), "[Caption Blacklist]\r\n"
                                              "Count=2\r\n"
                                              "Caption 0=*BANNER*\r\n"
                                              "Registred 0=2004-06-15 12:30:05\r\n"
                                              "Detections 0=3\r\n"
                                              "Enabled 0=1\r\n"
                                              "Uploaded 0=0\r\n"
                                              "Caption 1=a=b\r\n"
                                              "Registred 1=2004-01-02\r\n"
                                              "Detections 1=0\r\n"
                                              "Enabled 1=0\r\n"
                                              "Uploaded 1=1\r\n");
    list.Destroy();
}

// The merge weighs a list's file before it adds to it: the weight must be what Save writes.
TEST_F(ListFormats, FileBytesAreWhatSaveWrites) {
    // The cases vary whatever changes the length of the text: no items at all, a minus sign, a
    // ten-digit count, dates with and without a time, and 101 items so that the indexes run from
    // one digit to three.
    struct Case {
        const char* name;
        int items;
        std::int32_t detections;
        TDateTime registered;
    } cases[] = {
        {"URL Blacklist", 0, 0, 0},
        {"Caption Blacklist", 1, 0, At(2024, 1, 2)},
        {"URLs Exclusionlist", 12, -7, At(2024, 1, 2, 3, 4, 5)},
        {"L", 101, 2147483647, At(1999, 12, 31, 23, 59, 59)},
    };
    for (const Case& c : cases) {
        // With no file name the list can build its text without writing it. FileText and FileBytes
        // are compared directly, and the folder stays out of it.
        TBLEXItems list("", c.name);
        // Captions grow from 0 to 6 leading letters and then start over, and each contains a line
        // break. A weight taken from the raw caption would be wrong if the break is written
        // differently from how it is held.
        for (int i = 0; i < c.items; ++i)
            list.Add(std::string(static_cast<std::size_t>(i % 7), 'c') + "line\nbreak", c.detections, c.registered,
                     i % 2 == 0, i % 3 == 0);
        EXPECT_EQ(list.FileBytes(), list.FileText().size()) << c.name;
        TBLEXItems more("", c.name);
        for (int i = 0; i < c.items; ++i)
            more.Add(list.Items(i).Caption(), c.detections, c.registered, true, true);
        // The digits of the count line are taken off before and after the extra item, because
        // ItemFileBytes weighs only the item's own lines. Without this, a step such as 9 to 10
        // items would look like one byte too many.
        const std::size_t before = more.FileText().size() - IntToStr(c.items).size();
        more.Add("next", c.detections, c.registered, true, true);
        // The first argument is the new item's zero-based index, which is the old count. Its
        // digits occur in all five keys of the item, so index 12 costs five bytes more than index
        // 9 would.
        EXPECT_EQ(before + TBLEXItems::ItemFileBytes(static_cast<std::size_t>(c.items), more.Items(c.items)),
                  more.FileText().size() - IntToStr(c.items + 1).size())
            << c.name;
    }
}

TEST_F(ListFormats, SaveAndLoadRoundTrip) {
    const auto path = dir_.file("ExclURLs.ini");
    {
        // The inner block matters: leaving it writes the file, and only then may the second list
        // read it. There is no explicit Save here, so this also covers saving on destruction.
        TBLEXItems list(path, "URLs Exclusionlist");
        list.Add("http://www.example.com*", 12, At(2004, 6, 15, 23, 59, 59), true, true);
        list.Add("title = with = equals", -4, At(1999, 12, 31), false, false);
        list.Add("  blanks kept  ", 2147483647, At(2010, 2, 28, 0, 0, 1), true, false);
    } // saved on destruction
    TBLEXItems back(path, "URLs Exclusionlist");
    back.Load(false);
    ASSERT_EQ(back.Count(), 3);
    EXPECT_EQ(back.Items(0).Caption(), "http://www.example.com*");
    EXPECT_EQ(back.Items(0).Detections(), 12);
    // The time passes through text with whole seconds, so the value is computed anew on loading.
    // The comparison allows for the last bits of a double but not for a lost second.
    EXPECT_DOUBLE_EQ(back.Items(0).Registered(), At(2004, 6, 15, 23, 59, 59));
    EXPECT_TRUE(back.Items(0).Enabled());
    EXPECT_TRUE(back.Items(0).Uploaded());
    EXPECT_EQ(back.Items(1).Caption(), "title = with = equals");
    EXPECT_EQ(back.Items(1).Detections(), -4);
    EXPECT_DOUBLE_EQ(back.Items(1).Registered(), At(1999, 12, 31));
    EXPECT_FALSE(back.Items(1).Enabled());
    EXPECT_FALSE(back.Items(1).Uploaded());
    EXPECT_EQ(back.Items(2).Caption(), "  blanks kept  ");
    EXPECT_EQ(back.Items(2).Detections(), 2147483647);
    back.Destroy();
}

TEST_F(ListFormats, LoadDropsOnlyItemsWithoutCaptionAndIgnoresKeys) {
    dir_.write("l.ini", "[Whatever]\r\n"
                        "Count=999\r\n"
                        // kept: keys are not looked at
                        "Foo=kept\r\nBar=15/06/2004\r\nX=5\r\nY=1\r\nZ=0\r\n"
                        // empty caption
                        "Caption 1=\r\nRegistred 1=15/06/2004\r\nDetections 1=0\r\nEnabled 1=1\r\nUploaded 1=0\r\n"
                        // not a date
                        "Caption 2=bad date\r\nRegistred 2=someday\r\nDetections 2=7\r\nEnabled 2=1\r\nUploaded 2=1\r\n"
                        // day 0
                        "Caption 3=day zero\r\nRegistred 3=30/12/1899 11:00:00\r\nDetections 3=0\r\nEnabled 3=1\r\n"
                        "Uploaded 3=0\r\n"
                        // rounds to day 1
                        "Caption 4=day one\r\nRegistred 4=30/12/1899 13:00:00\r\nDetections 4=x\r\nEnabled 4=2\r\n"
                        "Uploaded 4=0\r\n"
                        // incomplete group
                        "Caption 5=partial\r\nRegistred 5=15/06/2004\r\nDetections 5=0\r\n");
    // A fixed load time turns "the date was replaced" into an exact comparison. The clock has to
    // be set before Load, which is when it is asked.
    const TDateTime loadTime = At(2026, 3, 4, 5, 6, 7);
    TBLEXItems list(dir_.file("l.ini"), "Caption Blacklist");
    list.SetClock([loadTime] { return loadTime; });
    list.Load(false);
    // The file holds six groups of lines. The one with an empty caption and the incomplete last
    // one are dropped, which leaves four, whatever the count line claims. Later groups move up, so
    // "bad date" from group 2 is item 1 here.
    ASSERT_EQ(list.Count(), 4);
    EXPECT_EQ(list.Items(0).Caption(), "kept");
    EXPECT_EQ(list.Items(0).Detections(), 5);
    EXPECT_TRUE(list.Items(0).Enabled());
    EXPECT_EQ(list.Items(1).Caption(), "bad date");
    EXPECT_DOUBLE_EQ(list.Items(1).Registered(), loadTime) << "an unreadable date becomes the time of loading";
    EXPECT_EQ(list.Items(1).Detections(), 7);
    EXPECT_TRUE(list.Items(1).Uploaded());
    EXPECT_EQ(list.Items(2).Caption(), "day zero");
    // 11:00 on 30/12/1899 is about 0.46 of a day and rounds to day 0, which counts as no date.
    // 13:00 is about 0.54 and rounds to day 1, so the next group has a usable date.
    EXPECT_DOUBLE_EQ(list.Items(2).Registered(), loadTime);
    EXPECT_EQ(list.Items(3).Caption(), "day one");
    EXPECT_EQ(list.Items(3).Detections(), 0) << "a detection count that is not a number reads as 0";
    // The group says "Enabled 4=2", so a number other than 1 can also switch an item on.
    EXPECT_TRUE(list.Items(3).Enabled());
    list.Destroy();
}

TEST_F(ListFormats, ShortOrMissingFilesLoadAsEmptyAndKeepExistingAppends) {
    struct Case {
        const char* name;
        const char* content; // nullptr: no file
    };
    const Case cases[] = {
        {"section only", "[Caption Blacklist]\r\n"},
        {"empty file", ""},
        {"missing file", nullptr},
        {"LF line ends and no groups", "[Caption Blacklist]\nCount=0\n"},
    };
    for (const Case& c : cases) {
        const auto path = dir_.file("case.ini");
        // The rounds share one path, and the Destroy at the end of each round saves to it. Without
        // this removal the "missing file" round would find the file of the round before.
        std::filesystem::remove(path);
        if (c.content) dir_.write("case.ini", c.content);
        TBLEXItems list(path, "Caption Blacklist");
        list.Add("old", 0, 38000.0, true, false);
        // The argument says whether the present items stay. With true, "old" survives a file that
        // has nothing to add; with false, the list is emptied even when there is no file to read.
        list.Load(true);
        EXPECT_EQ(list.Count(), 1) << c.name;
        list.Load(false);
        EXPECT_EQ(list.Count(), 0) << c.name;
        list.Destroy();
    }

    // This file has bare LF line ends and a real group, so it shows both that such lines are split
    // properly and that loaded items go behind those already in the list.
    dir_.write("two.ini", "[L]\nCount=1\nCaption 0=new\nRegistred 0=01/02/2003\nDetections 0=1\nEnabled 0=1\n"
                          "Uploaded 0=0\n");
    TBLEXItems list(dir_.file("two.ini"), "L");
    list.Add("old", 0, 38000.0, true, false);
    list.Load(true);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0).Caption(), "old");
    EXPECT_EQ(list.Items(1).Caption(), "new");
    list.Destroy();
}

TEST_F(ListFormats, ACaptionWithALineBreakCannotShiftTheItemsAfterIt) {
    const auto path = dir_.file("BlackURLs.ini");
    TBLEXItems list(path, "URL Blacklist");
    // Groups are found by counting lines. If the break reached the file, the first item would take
    // six lines, and the second group would begin at "Uploaded 0=0" and get the caption "0". How
    // the first caption itself comes back is left open.
    list.Add("first\r\nline", 0, At(2004, 1, 1), true, false);
    list.Add("second", 0, At(2004, 1, 1), true, false);
    list.Save();
    TBLEXItems back(path, "URL Blacklist");
    back.Load(false);
    ASSERT_EQ(back.Count(), 2);
    EXPECT_EQ(back.Items(1).Caption(), "second");
    back.Destroy();
    list.Destroy();
}

TEST_F(ListFormats, SaveAsAndLoadFromPutTheOwnFileBackAlsoOnFailure) {
    const auto own = dir_.file("own.ini");
    TBLEXItems list(own, "Caption Blacklist");
    list.Add("item", 0, At(2004, 1, 1), true, false);

    // SaveAs writes to another file and then returns to the own name without writing there. That
    // is why the own file must still not exist afterwards.
    list.SaveAs(dir_.file("export.pbc"));
    EXPECT_EQ(list.FileName(), own);
    EXPECT_TRUE(std::filesystem::exists(dir_.file("export.pbc")));
    EXPECT_FALSE(std::filesystem::exists(own));

    // A plain file stands where the path needs a folder, so nothing can be created beneath it and
    // the save fails.
    dir_.write("notafolder", "x");
    EXPECT_THROW(list.SaveAs(dir_.file("notafolder") + "/x.pbc"), EFileError);
    EXPECT_EQ(list.FileName(), own);

    // The exported file holds the one item the list still has. Loading it with true appends, which
    // gives two equal captions: duplicates are not merged.
    list.LoadFrom(dir_.file("export.pbc"), true);
    EXPECT_EQ(list.FileName(), own);
    EXPECT_EQ(list.Count(), 2);
    list.Destroy();
}

TEST_F(ListFormats, DestroyReportsAFailedSaveAndTheListIsStillFreed) {
    dir_.write("notafolder", "x");
    TBLEXItems list(dir_.file("notafolder") + "/l.ini", "L");
    list.Add("x", 0, 38000.0, true, false);
    // Destroy passes the failure on to its caller. The list object itself still goes out of scope
    // after this line, so its destructor has to cope with a Destroy that has thrown.
    EXPECT_THROW(list.Destroy(), EFileError);
}

TEST(ListBounds, ItemsAndDeleteRaiseEDetectIEWithTheIndex) {
    TBLEXItems list("", "L");
    for (int i = 0; i < 5; ++i)
        list.Add("x" + std::to_string(i), 0, 38000.0, true, false);
    // 5 is the count itself and so the first index past the end, next to a negative index and a
    // distant one. The count of 4 after the later valid delete shows that none of these attempts
    // removed an item.
    for (int bad : {5, -1, 100}) {
        // The message is part of what is tested, so the exception is caught by hand; EXPECT_THROW
        // would check only its type.
        try {
            list.Delete(bad);
            FAIL() << "expected EDetectIE for " << bad;
        } catch (const EDetectIE& e) {
            EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(bad) + ")");
        }
        EXPECT_THROW(list.Items(bad), EDetectIE);
    }
    // Deleting moves the later items down by one, so "x1" takes index 0.
    list.Delete(0);
    EXPECT_EQ(list.Items(0).Caption(), "x1");
    EXPECT_EQ(list.Count(), 4);
}

// ---- Start-up seeding --------------------------------------------------------------------

namespace {
// Writes one section in the same five-line layout that Save uses, except that the date is in the
// older regional form. It therefore reads correctly only under the day-first formats of the
// fixture. An empty list of captions gives just the header and "Count=0".
std::string Section(const std::string& name, std::initializer_list<const char*> captions) {
    std::string s = "[" + name + "]\r\nCount=" + std::to_string(captions.size()) + "\r\n";
    int n = 0;
    for (const char* c : captions) {
        const auto i = std::to_string(n++);
        s += "Caption " + i + "=" + c + "\r\nRegistred " + i + "=15/06/2004\r\nDetections " + i + "=0\r\nEnabled " + i +
             "=1\r\nUploaded " + i + "=0\r\n";
    }
    return s;
}

std::vector<std::string> Captions(const TBLEXItems& l) {
    std::vector<std::string> out;
    for (int i = 0; i < l.Count(); ++i)
        out.push_back(l.Items(i).Caption());
    return out;
}
} // namespace

TEST_F(ListFormats, FirstStartMigratesEachListFromItsSectionOfTheCombinedFile) {
    // The sections differ in length and one is empty, so a loader that ran on into the next
    // section, or took the wrong one, would give a list with the wrong captions.
    dir_.write("BLEXLists.ini", Section("Caption Blacklist", {"*casino*", "*poker*"}) +
                                    Section("URL Blacklist", {"*ads*"}) + Section("Caption Exclusionlist", {}) +
                                    Section("URLs Exclusionlist", {"http://www.example.com*"}));
    {
        TBlexLists lists = CreateBlexLists(dir_.path().string());
        EXPECT_EQ(Captions(*lists.CaptionBlacklist), (std::vector<std::string>{"*casino*", "*poker*"}));
        EXPECT_EQ(Captions(*lists.URLBlacklist), (std::vector<std::string>{"*ads*"}));
        EXPECT_EQ(lists.CaptionExclusionlist->Count(), 0);
        EXPECT_EQ(Captions(*lists.URLExclusionlist), (std::vector<std::string>{"http://www.example.com*"}));

        EXPECT_EQ(lists.CaptionBlacklist->Name(), "Caption Blacklist");
        EXPECT_EQ(lists.URLExclusionlist->Name(), "URLs Exclusionlist");
        EXPECT_EQ(lists.URLBlacklist->FileName(), dir_.file("BlackURLs.ini"));
        EXPECT_EQ(lists.CaptionExclusionlist->FileName(), dir_.file("ExclCaptions.ini"));
        // The combined file may go only once its contents are in the four own files, including the
        // file of the empty list. Otherwise a crash in between would lose the user's lists.
        EXPECT_FALSE(std::filesystem::exists(dir_.file("BLEXLists.ini")));
        for (const char* f : {"BlackCaptions.ini", "BlackURLs.ini", "ExclCaptions.ini", "ExclURLs.ini"})
            EXPECT_TRUE(std::filesystem::exists(dir_.file(f))) << f << " written before the seed was deleted";

        lists.URLBlacklist->Add("*popup*", 0, At(2004, 7, 1), true, false);
        // Saves the added item now, so that the next start below can find it on disk.
        lists.URLBlacklist->Destroy();
    }
    // Next start: the own files, not a seed.
    dir_.write("BLEXLists.ini", Section("URL Blacklist", {"*ignored*"}));
    // All four own files exist by now, so the new combined file is neither read nor deleted.
    // "*ignored*" must not appear in a list.
    TBlexLists again = CreateBlexLists(dir_.path().string());
    EXPECT_EQ(Captions(*again.URLBlacklist), (std::vector<std::string>{"*ads*", "*popup*"}));
    EXPECT_EQ(Captions(*again.CaptionBlacklist), (std::vector<std::string>{"*casino*", "*poker*"}));
    EXPECT_TRUE(std::filesystem::exists(dir_.file("BLEXLists.ini")));
}

TEST_F(ListFormats, AMissingSeedGivesFourEmptyLists) {
    TBlexLists lists = CreateBlexLists(dir_.path().string());
    for (auto* l : {lists.CaptionBlacklist.get(), lists.URLBlacklist.get(), lists.CaptionExclusionlist.get(),
                    lists.URLExclusionlist.get()})
        EXPECT_EQ(l->Count(), 0) << l->Name();
}

TEST_F(ListFormats, AMigrationThatCannotWriteKeepsTheSeed) {
    const auto folder = dir_.path() / "data";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "BLEXLists.ini", std::ios::binary) << Section("Caption Blacklist", {"*casino*"});
    // A folder in the place of one own file makes its save fail.
    std::filesystem::create_directories(folder / "ExclURLs.ini");
    {
        // A failed write does not stop the start: the lists are still filled from the combined
        // file and can be used for this run.
        TBlexLists lists = CreateBlexLists(folder.string());
        EXPECT_EQ(Captions(*lists.CaptionBlacklist), (std::vector<std::string>{"*casino*"}));
        EXPECT_TRUE(std::filesystem::exists(folder / "BLEXLists.ini"));
        EXPECT_FALSE(std::filesystem::exists(folder / "BlackCaptions.ini"))
            << "the marker of a finished migration must not appear before every list is written";
    }
    // The lists save again as they leave the block above, so this file may exist by now. It is
    // removed, along with the obstacle, to make the next start migrate again from the combined
    // file that was kept.
    std::filesystem::remove(folder / "BlackCaptions.ini");
    std::filesystem::remove_all(folder / "ExclURLs.ini");
    TBlexLists retry = CreateBlexLists(folder.string());
    EXPECT_EQ(Captions(*retry.CaptionBlacklist), (std::vector<std::string>{"*casino*"}));
}

TEST_F(ListFormats, EachListLoadsFromItsOwnFileAndOnlyAMissingOneIsSeeded) {
    const char* files[] = {"BlackCaptions.ini", "BlackURLs.ini", "ExclCaptions.ini", "ExclURLs.ini"};
    const char* names[] = {"Caption Blacklist", "URL Blacklist", "Caption Exclusionlist", "URLs Exclusionlist"};
    const auto listsOf = [](TBlexLists& l) {
        return std::vector<TBLEXItems*>{l.CaptionBlacklist.get(), l.URLBlacklist.get(), l.CaptionExclusionlist.get(),
                                        l.URLExclusionlist.get()};
    };
    // Two states of the combined file times four missing lists gives eight starts. Each gets a
    // folder of its own, so files from one case cannot pass for those of another.
    for (bool withSeed : {false, true}) {
        for (int missing = 0; missing < 4; ++missing) {
            const std::string what = std::string(files[missing]) + (withSeed ? " missing, seed left" : " missing");
            const auto folder = dir_.path() / ("case" + std::to_string(missing) + (withSeed ? "s" : ""));
            std::filesystem::create_directories(folder);
            std::string seed;
            for (int i = 0; i < 4; ++i) {
                const std::string own = std::string("own ") + names[i];
                // Each own file holds a caption different from the seeded one, so the caption
                // alone tells which source a list was loaded from.
                if (i != missing) std::ofstream(folder / files[i], std::ios::binary) << Section(names[i], {own.c_str()});
                seed += Section(names[i], {"seeded"});
            }
            if (withSeed) std::ofstream(folder / "BLEXLists.ini", std::ios::binary) << seed;
            {
                TBlexLists lists = CreateBlexLists(folder.string());
                const auto all = listsOf(lists);
                for (int i = 0; i < 4; ++i) {
                    const std::vector<std::string> expected =
                        i == missing ? (withSeed ? std::vector<std::string>{"seeded"} : std::vector<std::string>{})
                                     : std::vector<std::string>{std::string("own ") + names[i]};
                    // Only the missing list may say "seeded". The combined file has a section for
                    // all four, so taking more than the missing one would overwrite the user's own
                    // entries.
                    EXPECT_EQ(Captions(*all[i]), expected) << what << ": " << names[i];
                }
                EXPECT_FALSE(std::filesystem::exists(folder / "BLEXLists.ini")) << what;
                // Writes all four lists before the second start, which would otherwise read files
                // from before this run.
                for (TBLEXItems* l : all)
                    l->Destroy();
            }
            // What is on disk now is what the next start sees.
            TBlexLists again = CreateBlexLists(folder.string());
            // A list has one item, either its own or the seeded one. Only the missing list without
            // a combined file stays at 0, which shows that a seeded item was really written to its
            // own file.
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(listsOf(again)[i]->Count(), i == missing && !withSeed ? 0 : 1) << what << ": " << names[i];
        }
    }
}

// ---- Dates under other locales -------------------------------------------------------------

namespace {
// Puts the regional formats of a locale in place as the program's start does.
void StartUnderLocale(const char* locale) {
    ::setenv("LC_ALL", locale, 1);
    // Has to come after the variable is set, since LC_ALL overrides the other locale settings. The
    // four values go into the shared FormatSettings, which the fixture puts back.
    const platform::RegionalFormats r = platform::linux_backend::ReadRegionalFormats();
    FormatSettings().ShortDateFormat = r.ShortDateFormat;
    FormatSettings().DateSeparator = r.DateSeparator;
    FormatSettings().LongTimeFormat = r.LongTimeFormat;
    FormatSettings().TimeSeparator = r.TimeSeparator;
}

// Creating a locale object is a test that leaves the process's own locale alone. The result is
// null when the system does not have the locale; otherwise the object is freed and only its former
// value is compared.
bool LocaleInstalled(const char* name) {
    locale_t l = ::newlocale(LC_TIME_MASK, name, locale_t(0));
    if (l != locale_t(0)) ::freelocale(l);
    return l != locale_t(0);
}
} // namespace

TEST_F(ListFormats, ListsWrittenUnderOneLocaleSurviveStartsUnderTheOthers) {
    const char* locales[] = {"en_US.UTF-8", "de_DE.UTF-8", "C"};
    // Checked before the environment is touched, because a failed assertion leaves the test at
    // once.
    for (const char* l : locales)
        ASSERT_TRUE(LocaleInstalled(l)) << l << " is not installed; scripts/deps generates it";
    const char* savedLcAll = std::getenv("LC_ALL");
    // Copied into a string because the pointer from getenv may no longer hold the old value once
    // setenv has changed the variable.
    const std::string restoreLcAll = savedLcAll ? savedLcAll : "";

    // Days of 12 or less swap with the month when read in the other order.
    const std::vector<std::pair<std::string, TDateTime>> items = {
        {"*day and month both below 13*", At(2024, 6, 5, 13, 45, 0)},
        {"*midnight*", At(2024, 12, 25)},
        {"*late in the day*", At(2003, 1, 2, 23, 59, 59)},
        {"*morning*", At(2019, 11, 12, 0, 0, 1)},
    };
    // Three writers with two other readers each give six pairs, so each locale's files are read
    // under both of the others.
    for (const char* writer : locales) {
        for (const char* reader : locales) {
            if (writer == reader) continue;
            const std::string what = std::string("written under ") + writer + ", started under " + reader;
            const auto folder = dir_.path() / (std::string(writer) + "-" + reader);
            std::filesystem::create_directories(folder);
            StartUnderLocale(writer);
            {
                TBlexLists lists = CreateBlexLists(folder.string());
                for (const auto& [caption, when] : items)
                    lists.URLBlacklist->Add(caption, 3, when, true, false);
            } // saved at the end of the run
            StartUnderLocale(reader);
            // The first start reads what the writer saved and saves it again under the reader's
            // formats as it leaves the loop body. The second start reads that copy, so damage done
            // by saving again shows up too.
            for (int start = 0; start < 2; ++start) {
                // An unreadable date takes the time of this clock. The fixed 1.0 is far from all
                // the expected dates, so such a replacement cannot pass unnoticed.
                TBlexLists lists = CreateBlexLists(folder.string(), [] { return 1.0; });
                ASSERT_EQ(lists.URLBlacklist->Count(), static_cast<int>(items.size())) << what;
                for (int i = 0; i < lists.URLBlacklist->Count(); ++i) {
                    EXPECT_EQ(lists.URLBlacklist->Items(i).Caption(), items[size_t(i)].first) << what;
                    EXPECT_DOUBLE_EQ(lists.URLBlacklist->Items(i).Registered(), items[size_t(i)].second)
                        << what << ": " << items[size_t(i)].first;
                }
            }
        }
    }
    // A variable that was not set is removed again instead of being set to an empty text, since
    // restoreLcAll is empty in both cases.
    if (savedLcAll) ::setenv("LC_ALL", restoreLcAll.c_str(), 1);
    else ::unsetenv("LC_ALL");
}

TEST(StoredDates, OlderFilesAreReadInTheFirstOrderThatGivesADate) {
    // The formats are passed in explicitly, so this test needs no fixture and leaves the shared
    // settings alone.
    TFormatSettings german;
    german.ShortDateFormat = "dd.mm.yyyy";
    german.DateSeparator = '.';
    TFormatSettings american;
    american.ShortDateFormat = "mm/dd/yyyy";
    american.LongTimeFormat = "hh:nn:ss AM/PM";
    struct Case {
        const char* text;
        const TFormatSettings* fs;
        int y, mo, d, h, mi, s;
    };
    // Texts that start with the year read the same under both settings. 05.06.2024 and 06/05/2024
    // both mean 5 June in their own regional order. In 12/25/2024 the German order would need a
    // month 25, so the next order is tried.
    const Case cases[] = {
        {"2024-12-25 13:45:00", &german, 2024, 12, 25, 13, 45, 0},
        {"2024-06-05", &american, 2024, 6, 5, 0, 0, 0},
        {"2024-06-05T07:08:09", &german, 2024, 6, 5, 7, 8, 9},
        // the regional order first where it gives a date
        {"05.06.2024 13:45:00", &german, 2024, 6, 5, 13, 45, 0},
        {"06/05/2024 01:45:00 PM", &american, 2024, 6, 5, 13, 45, 0},
        // an American file under a German start, and the other way round
        {"12/25/2024 01:45:00 PM", &german, 2024, 12, 25, 13, 45, 0},
        {"25.12.2024 13:45:00", &american, 2024, 12, 25, 13, 45, 0},
        {"2024/12/25", &german, 2024, 12, 25, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto dt = ReadStoredDateTime(c.text, *c.fs);
        ASSERT_TRUE(dt) << c.text;
        EXPECT_DOUBLE_EQ(*dt, EncodeDate(c.y, c.mo, c.d) + EncodeTime(c.h, c.mi, c.s, 0)) << c.text;
    }
    // These have the shape of a date but no order makes them one: 32/13/2024 fails both ways
    // round, and 30 February does not exist. The result is empty, not a date moved to a valid day.
    for (const char* bad : {"", "someday", "2024-13-45", "32/13/2024", "2024-02-30 10:00"})
        EXPECT_FALSE(ReadStoredDateTime(bad, german)) << bad;
    EXPECT_EQ(FormatStoredDateTime(EncodeDate(2024, 12, 25) + EncodeTime(13, 45, 0, 0)), "2024-12-25 13:45:00");
    EXPECT_EQ(FormatStoredDateTime(EncodeDate(2024, 12, 25)), "2024-12-25");
}

// ---- Path macros ---------------------------------------------------------------------------

TEST(ListLookups, PathMacrosExpandOnBothSidesInAnyCase) {
    auto plat = platform::sim::createSimPlatform();
    auto& desk = platform::sim::desktopOf(*plat);
    // The folders are in place before InitPathMacros is given the system and registry they come
    // from. The program files folder comes from the registry, the other two from the system.
    desk.setWindowsDirectory("C:\\Windows");
    desk.setSystemDirectory("C:\\Windows\\System32");
    desk.setRegistryValue(platform::RootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion",
                          "ProgramFilesDir", std::string("C:\\Program Files"));
    InitPathMacros(*plat->system, *plat->registry);

    TBLEXItems list("", "URL Blacklist");
    list.Add("{$WINDIR}\\Web\\*", 0, 38000.0, true, false);
    list.Add("*{$program files}\\adware\\*", 0, 38000.0, true, false);
    list.Add("{$WINSYSDIR}", 0, 38000.0, true, false);

    struct Case {
        const char* text;
        int index;
    };
    // The expanded patterns keep their wildcard rules. Item 0 is tied to the beginning, so drive
    // d: does not match; item 2 has no star, so a longer path below system32 does not match
    // either. A text that itself contains a macro is expanded too, which is why
    // "{$windir}\web\page.htm" finds item 0.
    const Case cases[] = {
        {"c:\\windows\\web\\wallpaper.htm", 0}, {"C:\\WINDOWS\\WEB\\", 0},
        {"d:\\windows\\web\\x.htm", -1},        {"file://c:\\program files\\Adware\\pop.htm", 1},
        {"c:\\windows\\system32", 2},           {"{$WINSYSDIR}", 2},
        {"{$windir}\\web\\page.htm", 0},        {"c:\\windows\\system32\\x", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchEnabledListItem(c.text, list), c.index) << c.text;
}
