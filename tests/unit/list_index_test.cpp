// The indexed look-up of the scan must give exactly the answer of trying every item in order.

#include "core/BlexItems.h"
#include "core/ListMatching.h"

#include <gtest/gtest.h>

#include <random>

using namespace pw;

namespace {

// Short alphabet so patterns and texts collide often, with every wildcard form.
std::string RandomText(std::mt19937& rng, int maxLen) {
    static const char alphabet[] = "abAB*- ";
    std::uniform_int_distribution<int> len(0, maxLen), ch(0, 6);
    std::string s(static_cast<std::size_t>(len(rng)), ' ');
    for (char& c : s) c = alphabet[ch(rng)];
    return s;
}

int Linear(const TBLEXItems& list, const std::string& text) { return MatchListItem(text, list, true); }

} // namespace

TEST(ListIndex, AgreesWithTheItemByItemMatchUnderEveryChange) {
    // Short patterns collide everywhere; long ones share prefixes and part from each other deep
    // down, where the index compares the rest of a pattern directly.
    struct Shape {
        int items, patternLength, textLength;
    } shapes[] = {{300, 5, 8}, {200, 14, 40}};
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.patternLength);
        std::mt19937 rng(12345);
        TBLEXItems list("", "Caption Blacklist");
        for (int i = 0; i < shape.items; ++i) list.Add(RandomText(rng, shape.patternLength), 0, 0, rng() % 4 != 0, false);
        std::vector<std::string> texts;
        for (int i = 0; i < 400; ++i) texts.push_back(RandomText(rng, shape.textLength));

        auto check = [&](const char* step) {
            for (const auto& t : texts)
                ASSERT_EQ(MatchEnabledListItem(t, list), Linear(list, t)) << step << " '" << t << "'";
        };
        check("fresh");
        for (int round = 0; round < 20; ++round) {
            const int i = static_cast<int>(rng() % std::uint32_t(list.Count()));
            switch (round % 4) {
            case 0: list.Items(i).SetEnabled(!list.Items(i).Enabled()); break;
            case 1: list.Items(i).SetCaption(RandomText(rng, shape.patternLength)); break;
            case 2: list.Delete(i); break;
            case 3: list.Add(RandomText(rng, shape.patternLength - 1), 0, 0, true, false); break;
            }
            check("after a change");
        }
        list.Clear();
        check("empty");
    }
}

TEST(ListIndex, FirstMatchingItemWinsAcrossRules) {
    TBLEXItems list("", "URL Blacklist");
    struct Item {
        const char* pattern;
        bool enabled;
    } items[] = {{"*tracker*", false}, {"http://ads.*", true}, {"*.example/pop", true},
                 {"http://ads.example/pop", true}, {"*example*", true}};
    for (const auto& it : items) list.Add(it.pattern, 0, 0, it.enabled, false);
    struct Case {
        const char* text;
        int index;
    } cases[] = {
        {"http://ads.example/pop", 1}, {"HTTP://tracker.example/pop", 2}, {"https://www.example.org/", 4},
        {"http://tracker.net/", -1},   {"", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchEnabledListItem(c.text, list), c.index) << c.text;
}
