#include "core/ListIndex.h"

#include "core/BlexItems.h"

#include <climits>

namespace pw {

TListIndex::TListIndex(const TBLEXItems& list) {
    std::vector<std::pair<std::string, int>> starts, ends, contains;
    for (int i = 0; i < list.Count(); ++i) {
        const TBlexItem& item = list.Items(i);
        if (!item.Enabled()) continue;
        const TPreparedPattern& p = item.Pattern();
        switch (p.Rule) {
        case TPatternRule::Never:
            break;
        case TPatternRule::Equals:
            Equals_.try_emplace(p.Needle, i); // the first item of a text wins
            break;
        case TPatternRule::StartsWith:
            starts.emplace_back(p.Needle, i);
            break;
        case TPatternRule::EndsWith:
            ends.emplace_back(p.Needle, i);
            break;
        case TPatternRule::Contains:
            contains.emplace_back(p.Needle, i);
            break;
        }
    }
    Starts_ = TPatternTrie(std::move(starts), false, false);
    Ends_ = TPatternTrie(std::move(ends), true, false);
    Contains_ = TPatternTrie(std::move(contains), false, true);
}

int TListIndex::Match(std::string_view text) const {
    int best = INT_MAX;
    if (auto it = Equals_.find(std::string(text)); it != Equals_.end()) best = it->second;
    // An empty needle cannot be stored: "X*" and "*X" always have at least one byte, and the
    // empty text matches only an equal item.
    if (!text.empty()) {
        best = Starts_.Prefix(text, best);
        best = Ends_.Prefix(text, best);
        best = Contains_.Anywhere(text, best);
    }
    return best == INT_MAX ? -1 : best;
}

} // namespace pw
