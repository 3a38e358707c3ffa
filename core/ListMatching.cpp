/*
 * Brings texts and wildcard patterns into a common form and finds the first list item that fits a
 * text. A pattern is cut into a rule and a needle; from then on a match is a plain byte
 * comparison, which works only if the text went through PrepareMatchText as well. FindListItem
 * stays outside this and compares the raw captions.
 */
#include "core/ListMatching.h"

#include "core/BlexItems.h"
#include "base/TextUtil.h"
#include "system/PathMacros.h"

namespace pw {

std::string PrepareMatchText(std::string_view text) {
    // Expansion comes first so that the text a macro brings in is upper-cased too.
    return UpperCase(ExpandPathMacros(text));
}

TPreparedPattern PreparePattern(std::string_view pattern) {
    TPreparedPattern p;
    std::string s = PrepareMatchText(pattern);
    // An empty pattern keeps the rule Never; front and back need at least one character.
    if (s.empty()) return p;
    const bool head = s.front() == '*';
    const bool tail = s.back() == '*';
    if (head && tail) {
        // "*" and "**" leave nothing in between and match nothing.
        if (s.size() > 2) {
            p.Rule = TPatternRule::Contains;
            // "*AD*" has size 4, so two characters from position 1 are kept: "AD".
            p.Needle = s.substr(1, s.size() - 2);
        }
    } else if (head) {
        p.Rule = TPatternRule::EndsWith;
        p.Needle = s.substr(1);
    } else if (tail) {
        p.Rule = TPatternRule::StartsWith;
        s.pop_back();
        p.Needle = std::move(s);
    } else {
        p.Rule = TPatternRule::Equals;
        p.Needle = std::move(s);
    }
    return p;
}

bool PatternMatches(const TPreparedPattern& p, std::string_view text) {
    switch (p.Rule) {
    case TPatternRule::Never:
        return false;
    case TPatternRule::Contains:
        return text.find(p.Needle) != std::string_view::npos;
    case TPatternRule::EndsWith:
        return text.ends_with(p.Needle);
    case TPatternRule::StartsWith:
        return text.starts_with(p.Needle);
    case TPatternRule::Equals:
        return text == p.Needle;
    }
    return false;
}

int MatchListItem(std::string_view text, const TBLEXItems& list, bool enabledOnly) {
    const std::string prepared = PrepareMatchText(text);
    const int n = list.Count();
    for (int i = 0; i < n; ++i) {
        const TBlexItem& item = list.Items(i);
        // Skipped items keep their number: the result is a position in the whole list.
        if (enabledOnly && !item.Enabled()) continue;
        if (PatternMatches(item.Pattern(), prepared)) return i;
    }
    return -1;
}

int MatchEnabledListItem(std::string_view text, const TBLEXItems& list) {
    return list.MatchEnabled(PrepareMatchText(text));
}

int FindListItem(std::string_view text, const TBLEXItems& list) {
    const int n = list.Count();
    for (int i = 0; i < n; ++i)
        if (SameText(list.Items(i).Caption(), text)) return i;
    return -1;
}

} // namespace pw
