/*
 * Turns bytes into groups of decimal digits by XOR with a one-byte key, and back. Both directions
 * use the same key, so a stored text reads back only in a build with an equal key.
 */
#include "system/Scrambler.h"

#include "base/TextUtil.h"

#include <cstdint>
#include <cstdio>

#ifndef PW_SCRAMBLE_KEY
#error "PW_SCRAMBLE_KEY must be defined by the build"
#endif

namespace pw {

namespace {
constexpr std::uint8_t kScrambleKey = static_cast<std::uint8_t>(PW_SCRAMBLE_KEY);
static_assert(PW_SCRAMBLE_KEY >= 0 && PW_SCRAMBLE_KEY <= 0xFF, "the scrambler key is one byte");
} // namespace

std::string ScrambleText(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (char c : text) {
        char group[8];
        // The unsigned cast keeps bytes above 127 from printing a minus sign. With a key of 1, "A"
        // (65) would give "064".
        std::snprintf(group, sizeof group, "%.3d", static_cast<int>(static_cast<std::uint8_t>(c) ^ kScrambleKey));
        out += group;
    }
    return out;
}

std::string UnscrambleText(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 3 + 1);
    while (!text.empty()) {
        auto value = TryStrToInt(text.substr(0, 3));
        // One bad group discards everything decoded so far.
        if (!value) return "";
        out += static_cast<char>(static_cast<std::uint8_t>(static_cast<std::uint32_t>(*value) ^ kScrambleKey));
        // The last group may be short, and removing more than is left would be undefined.
        text.remove_prefix(text.size() < 3 ? text.size() : 3);
    }
    return out;
}

} // namespace pw
