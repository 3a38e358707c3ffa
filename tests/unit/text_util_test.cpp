/*
 * Pins down the text helpers with fixed inputs and outputs: comparison without case, strict number
 * parsing, fixed decimals and line splitting.
 */
#include "base/TextUtil.h"

#include <gtest/gtest.h>

using namespace pw;

TEST(TextUtil, CaseRulesAreAsciiOnly) {
    // Multi-byte UTF-8 must pass through unchanged, whatever its bytes.
    EXPECT_EQ(UpperCase("caf\xC3\xA9 abc"), "CAF\xC3\xA9 ABC");
    EXPECT_TRUE(SameText("Microsoft Internet EXPLORER", "microsoft internet explorer"));
    // The two byte pairs are small and capital e with an acute accent. They stay different because
    // only A to Z are folded.
    EXPECT_FALSE(SameText("\xC3\xA9", "\xC3\x89"));
    EXPECT_TRUE(EndsText("netscape", "Page - NETSCAPE"));
    EXPECT_FALSE(EndsText("longer than the text", "text"));
    EXPECT_TRUE(StartsText("http://", "HTTP://host/"));
    // Positions count from 0: in "aaB" the match is the third character.
    EXPECT_EQ(PosText("b", "aaB"), 2u);
}

TEST(TextUtil, IntegerConversionFollowsThePlatformRules) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"0", 0},          {"-16777208", -16777208}, {"+7", 7},     {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::nullopt},                {"", std::nullopt},  {"-", std::nullopt},
        {"yes", std::nullopt}, {" 5", std::nullopt}, {"5 ", std::nullopt}, {"1e3", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    // A sign is fine, but blanks, exponents and values beyond 32 bits give no number.
    for (const auto& c : cases) EXPECT_EQ(TryStrToInt(c.text), c.value) << c.text;
    EXPECT_EQ(StrToIntDef("x", 42), 42);
}

TEST(TextUtil, FixedFormattingWithThousands) {
    // Rounding comes before grouping, so 999.95 gains a thousands comma. The tie -1234.5 goes to
    // the even -1234.
    struct Case {
        double v;
        int decimals;
        bool thousands;
        const char* out;
    } cases[] = {
        {1234567.891, 1, true, "1,234,567.9"}, {999.95, 1, true, "1,000.0"}, {-1234.5, 0, true, "-1,234"},
        {12.5, 1, true, "12.5"},                {1234.0, 0, false, "1234"},   {0.0, 1, true, "0.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatFixed(c.v, c.decimals, c.thousands), c.out) << c.v;
}

TEST(TextUtil, LinesSplitOnEveryLineEnd) {
    EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
    // A line end closes its line, so the last one adds no empty line.
    EXPECT_EQ(SplitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
    EXPECT_TRUE(SplitLines("").empty());
    EXPECT_EQ(JoinLinesCRLF({"a", "b"}), "a\r\nb\r\n");
    EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
}
