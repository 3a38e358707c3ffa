#pragma once
// The two code tables of forum messages: style codes in brackets and emoticons.

#include <cstdint>
#include <string>
#include <vector>

namespace pw {

struct TStyleCode {
    std::string Code;
    std::string Html;
};

struct TEmotion {
    std::string Code;  // upper case
    std::string Image; // file name under "data/emotions/"
    std::string Alt;   // written after alt= as it is (some hold their own quotes)
    std::int32_t CodeLength = 0;
};

inline constexpr const char* kEmotionsFolder = "data/emotions/";

// Fills both tables (the forum window calls it when it is created); later calls change nothing.
void InitMarkupTables();
// In the order that decides which code wins at a position.
const std::vector<TStyleCode>& StyleCodes();
const std::vector<TEmotion>& Emotions();

} // namespace pw
