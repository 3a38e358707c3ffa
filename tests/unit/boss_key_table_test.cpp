/*
 * Pins the rows and order of the table that BossKeyTable() returns, and checks that the lookups
 * between row index, virtual key and keysym agree with it. A lookup that finds nothing gives an
 * empty optional, not 0.
 */
#include "system/BossKeyTable.h"

#include <gtest/gtest.h>

#include <set>

namespace pw {
namespace {

TEST(BossKeyTable, HasTheDialogsKeysInOrderAndClosesWithZero) {
    auto table = BossKeyTable();
    ASSERT_EQ(table.size(), 103u);
    EXPECT_EQ(table[102].VirtualKey, 0);
    struct Case { int index; int vk; std::string_view name; };
    // The cases sit on both sides of gaps in the codes: 41 is row 15 and 43 is row 16, so an index
    // cannot be worked out from a code by one fixed offset.
    for (auto c : {Case{0, 8, "Backspace"}, Case{6, 32, "Spacebar"}, Case{15, 41, "Select"},
                   Case{16, 43, "Execute"}, Case{20, 47, "Help"}, Case{21, 48, "0"},
                   Case{31, 65, "A"}, Case{56, 90, "Z"}, Case{57, 91, "Left windows"},
                   Case{59, 93, "Applications"}, Case{60, 96, "Numeric pad 0"},
                   Case{75, 111, "Divide"}, Case{76, 112, "F1"}, Case{99, 135, "F24"},
                   Case{100, 144, "Num lock"}, Case{101, 145, "Scroll lock"}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(table[c.index].VirtualKey, c.vk);
        EXPECT_EQ(table[c.index].Name, c.name);
    }
}

TEST(BossKeyTable, MapsEveryKeyToAKeySymAndBack) {
    std::set<std::uint32_t> syms;
    for (int i = 0; i < kBossKeyCount; ++i) {
        const auto& key = BossKeyTable()[i];
        SCOPED_TRACE(std::string(key.Name));
        // insert() reports false for a value already in the set. Two rows with one keysym would
        // leave the way back to a virtual key ambiguous.
        EXPECT_TRUE(syms.insert(key.KeySym).second) << "keysym used twice";
        EXPECT_EQ(BossKeyIndexOfVirtualKey(key.VirtualKey), i);
        EXPECT_EQ(KeySymOfVirtualKey(key.VirtualKey), key.KeySym);
        EXPECT_EQ(VirtualKeyOfKeySym(key.KeySym), key.VirtualKey);
    }
}

TEST(BossKeyTable, FoldsUpperCaseLettersAndRefusesUnknownKeys) {
    EXPECT_EQ(VirtualKeyOfKeySym(0x4b /* K */), 75);
    EXPECT_EQ(VirtualKeyOfKeySym(0x6b /* k */), 75);
    EXPECT_EQ(VirtualKeyOfKeySym(0xffe1 /* Shift_L */), std::nullopt);
    // The closing row holds 0, yet 0 must not be found as a key.
    EXPECT_EQ(BossKeyIndexOfVirtualKey(0), std::nullopt);
    EXPECT_EQ(BossKeyIndexOfVirtualKey(42), std::nullopt);
    EXPECT_EQ(KeySymOfVirtualKey(300), std::nullopt);
    EXPECT_EQ(BossKeyModifierNames().size(), 4u);
}

} // namespace
} // namespace pw
