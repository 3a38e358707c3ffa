/*
 * Checks date values that count days from 30 December 1899 and hold the time of day as the
 * fraction. The cases cover encoding and decoding, formatting by pattern, text that must read back
 * to the same moment under several regional settings, and text that must be refused. Format
 * settings are passed in as an argument, so a case changes its own local copy.
 */
#include "base/DateTime.h"

#include <gtest/gtest.h>

using namespace pw;

namespace {
TDateTime At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0); }
} // namespace

TEST(DateTime, EpochAndCalendar) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_FALSE(TryEncodeDate(2001, 2, 29));
    EXPECT_TRUE(TryEncodeDate(2000, 2, 29));
    // Days count from Sunday as 1, so a Tuesday is 3.
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 15)), 3); // a Tuesday
    int y, m, d;
    // The added 0.75 is 18:00; it must not push the date on to 1 January 2000.
    DecodeDate(EncodeDate(1999, 12, 31) + 0.75, y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 19991231);
}

TEST(DateTime, ThePatternsTheProgramUses) {
    TFormatSettings fs; // English names, the defaults of the run
    const TDateTime t = At(2026, 3, 7, 9, 5, 4);
    struct Case {
        const char* pattern;
        const char* out;
    } cases[] = {
        {"[dd-mm-yyyy][hh:nn]", "[07-03-2026][09:05]"},
        {"[dd-mm-yyyy][hh:nn:ss] - ", "[07-03-2026][09:05:04] - "},
        {"mmmm dd, yyyy", "March 07, 2026"},
        {"dddd mmmm dd, yyyy \"at\" hh:nn:ss", "Saturday March 07, 2026 at 09:05:04"},
        {"dd mmmm yyyy, hh:nn:ss", "07 March 2026, 09:05:04"},
        {"h:mm", "9:05"}, // m right after an hour is the minute
        {"hh:nn am/pm", "09:05 am"},
        {"'d'd", "d7"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, t, fs), c.out) << c.pattern;

    // The colon in a pattern stands for the separator in the settings, so the same pattern now
    // gives a dot.
    fs.TimeSeparator = '.';
    EXPECT_EQ(FormatDateTime("hh:nn", t, fs), "09.05");
}

TEST(DateTime, ShortDateRoundTripInEveryRegionalOrder) {
    struct Region {
        const char* shortDate;
        char dateSep;
        const char* longTime;
    } regions[] = {
        {"dd/mm/yyyy", '/', "hh:nn:ss"}, {"m/d/yyyy", '/', "h:nn:ss AM/PM"}, {"yyyy-mm-dd", '-', "hh:nn:ss"},
        {"d.m.yy", '.', "h:nn:ss"},
    };
    const TDateTime times[] = {At(2026, 12, 15, 23, 59, 59), At(2001, 1, 2), At(2030, 7, 4, 0, 0, 1),
                               At(2026, 6, 1, 12, 30, 0)};
    for (const auto& r : regions) {
        TFormatSettings fs;
        fs.ShortDateFormat = r.shortDate;
        fs.DateSeparator = r.dateSep;
        fs.LongTimeFormat = r.longTime;
        for (TDateTime t : times) {
            std::string text = DateTimeToStr(t, fs);
            auto back = TryStrToDateTime(text, fs);
            ASSERT_TRUE(back) << r.shortDate << " " << text;
            // 1e-8 of a day is about 0.9 ms, so a lost second (about 1.2e-5) fails. The two-digit
            // year format must also bring 01, 26 and 30 back as 2001, 2026 and 2030.
            EXPECT_NEAR(*back, t, 1e-8) << r.shortDate << " " << text;
        }
    }
}

TEST(DateTime, GarbageIsNotADate) {
    TFormatSettings fs;
    // The default order is day first, so 13 in second place is refused as a month.
    for (const char* s : {"", "hello", "32/01/2026", "01/13/2026 10:00", "1/2", "01/02/2026 25:00:00", "1/2/3/4",
                          "999999999999/1/1"})
        EXPECT_FALSE(TryStrToDateTime(s, fs)) << s;
}
