/*
 * Builds the key table at compile time and answers lookups between virtual-key codes, keysyms and
 * table positions by scanning it from the front. The data is constant, so there is no set-up order
 * to respect and the returned spans stay valid for the whole run. The scans stop at kBossKeyCount,
 * one short of the array's end, so the closing entry is never a match.
 */
#include "system/BossKeyTable.h"

#include <array>

namespace pw {

namespace {

// Keysym values are the X protocol's (keysymdef.h); written out so this table needs no X header.
constexpr std::array<TBossKey, 103> kTable = [] {
    // The array size, the number of add calls and kBossKeyCount must change together. One call too
    // many writes past the array and fails to compile; one too few leaves a zeroed entry inside
    // the searched range, which would then match code 0.
    std::array<TBossKey, 103> t{};
    int i = 0;
    // The order of the calls is the order of the positions, so moving a line changes the index
    // that BossKeyIndexOfVirtualKey reports.
    auto add = [&](std::int32_t vk, std::string_view name, std::uint32_t sym) { t[i++] = {vk, name, sym}; };
    add(8, "Backspace", 0xff08);
    add(9, "Tab", 0xff09);
    add(13, "Enter", 0xff0d);
    add(19, "Pause", 0xff13);
    add(20, "Caps lock", 0xffe5);
    add(27, "Esc", 0xff1b);
    add(32, "Spacebar", 0x0020);
    add(33, "Page up", 0xff55);
    add(34, "Page down", 0xff56);
    add(35, "End", 0xff57);
    add(36, "Home", 0xff50);
    add(37, "Left arrow", 0xff51);
    add(38, "Up arrow", 0xff52);
    add(39, "Right arrow", 0xff53);
    add(40, "Down arrow", 0xff54);
    add(41, "Select", 0xff60);
    add(43, "Execute", 0xff62);
    add(44, "Print screen", 0xff61);
    add(45, "Ins", 0xff63);
    add(46, "Del", 0xffff);
    add(47, "Help", 0xff6a);
    constexpr std::string_view digits[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    // For digits both numbers are equal, as 48 is 0x30: "5" gets 53 and 0x35.
    for (int d = 0; d < 10; ++d) add(48 + d, digits[d], 0x30 + d);
    constexpr std::string_view letters[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                            "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                            "S", "T", "U", "V", "W", "X", "Y", "Z"};
    // Codes count from upper-case "A" and keysyms from lower-case "a": "C" (l = 2) gets 67 and
    // 0x63.
    for (int l = 0; l < 26; ++l) add(65 + l, letters[l], 0x61 + l);
    add(91, "Left windows", 0xffeb);
    add(92, "Right windows", 0xffec);
    add(93, "Applications", 0xff67);
    constexpr std::string_view pad[] = {"Numeric pad 0", "Numeric pad 1", "Numeric pad 2",
                                        "Numeric pad 3", "Numeric pad 4", "Numeric pad 5",
                                        "Numeric pad 6", "Numeric pad 7", "Numeric pad 8",
                                        "Numeric pad 9"};
    for (int p = 0; p < 10; ++p) add(96 + p, pad[p], 0xffb0 + p);
    add(106, "Multiply", 0xffaa);
    add(107, "Add", 0xffab);
    add(108, "Separator", 0xffac);
    add(109, "Subtract", 0xffad);
    add(110, "Decimal", 0xffae);
    add(111, "Divide", 0xffaf);
    constexpr std::string_view fkeys[] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",  "F8",
                                          "F9",  "F10", "F11", "F12", "F13", "F14", "F15", "F16",
                                          "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24"};
    // The last round, f = 23, gives "F24" code 135 and keysym 0xffd5.
    for (int f = 0; f < 24; ++f) add(112 + f, fkeys[f], 0xffbe + f);
    add(144, "Num lock", 0xff7f);
    add(145, "Scroll lock", 0xff14);
    add(0, "", 0);
    return t;
}();

constexpr std::array<std::string_view, 4> kModifiers = {"None", "Ctrl", "Alt", "Shift"};

} // namespace

std::span<const TBossKey> BossKeyTable() { return kTable; }

std::optional<int> BossKeyIndexOfVirtualKey(std::int32_t virtualKey) {
    // Codes in the table's gaps, such as 42, find nothing, and neither does 0.
    for (int i = 0; i < kBossKeyCount; ++i)
        if (kTable[i].VirtualKey == virtualKey) return i;
    return std::nullopt;
}

std::optional<std::int32_t> VirtualKeyOfKeySym(std::uint32_t keysym) {
    // With Shift or Caps Lock a letter arrives as its upper-case keysym: 0x51 becomes 0x71 and
    // finds "Q", code 81. Other shifted characters are not folded, so 0x21 finds nothing.
    if (keysym >= 0x41 && keysym <= 0x5a) keysym += 0x20; // "A".."Z" → "a".."z"
    for (int i = 0; i < kBossKeyCount; ++i)
        if (kTable[i].KeySym == keysym) return kTable[i].VirtualKey;
    return std::nullopt;
}

std::optional<std::uint32_t> KeySymOfVirtualKey(std::int32_t virtualKey) {
    // This tests whether an index is present, not its value, so position 0 (Backspace) counts as
    // found.
    if (auto i = BossKeyIndexOfVirtualKey(virtualKey)) return kTable[*i].KeySym;
    return std::nullopt;
}

std::span<const std::string_view> BossKeyModifierNames() { return kModifiers; }

} // namespace pw
