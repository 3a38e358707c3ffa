#pragma once
// Wildcard matching of window captions and URLs against the caption/URL lists, and the
// exact look-up by item text.

#include <cstdint>
#include <string>
#include <string_view>

namespace pw {

class TBLEXItems;

// What a pattern asks of a text, decided once per pattern: "*X*" contains X, "*X" ends
// with X, "X*" starts with X, anything else equals. A "*" elsewhere is an ordinary character.
enum class TPatternRule : std::uint8_t { Never, Contains, EndsWith, StartsWith, Equals };

struct TPreparedPattern {
    TPatternRule Rule = TPatternRule::Never;
    std::string Needle; // path macros expanded, upper case
};

// Expands the path macros and upper-cases the text, as both sides of a match are prepared.
std::string PrepareMatchText(std::string_view text);
TPreparedPattern PreparePattern(std::string_view pattern);
// `text` must have been prepared with PrepareMatchText.
bool PatternMatches(const TPreparedPattern& pattern, std::string_view preparedText);

// Index of the first item, in list order, whose pattern matches the text, or -1.
int MatchListItem(std::string_view text, const TBLEXItems& list, bool enabledOnly);
int MatchEnabledListItem(std::string_view text, const TBLEXItems& list);
// Index of the first item whose caption equals the text without regard to case (no
// wildcards, no macros, disabled items included), or -1.
int FindListItem(std::string_view text, const TBLEXItems& list);

} // namespace pw
