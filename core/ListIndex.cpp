#include "core/ListIndex.h"

#include "core/BlexItems.h"

#include <climits>

namespace pw {

TListIndex::Trie::Trie() : Ends_{INT_MAX} {}

void TListIndex::Trie::Insert(std::string_view needle, int index, bool reversed) {
    std::int32_t node = 0;
    for (std::size_t k = 0; k < needle.size(); ++k) {
        unsigned char c = static_cast<unsigned char>(reversed ? needle[needle.size() - 1 - k] : needle[k]);
        auto [it, added] = Edges_.try_emplace(Edge(node, c), static_cast<std::int32_t>(Ends_.size()));
        if (added) Ends_.push_back(INT_MAX);
        node = it->second;
    }
    if (index < Ends_[static_cast<std::size_t>(node)]) Ends_[static_cast<std::size_t>(node)] = index;
}

int TListIndex::Trie::Walk(std::string_view text, std::size_t from, bool reversed, int best) const {
    std::int32_t node = 0;
    for (std::size_t k = 0; reversed ? k <= from : from + k < text.size(); ++k) {
        unsigned char c = static_cast<unsigned char>(text[reversed ? from - k : from + k]);
        auto it = Edges_.find(Edge(node, c));
        if (it == Edges_.end()) break;
        node = it->second;
        best = std::min(best, Ends_[static_cast<std::size_t>(node)]);
    }
    return best;
}

TListIndex::TListIndex(const TBLEXItems& list) {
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
            Starts_.Insert(p.Needle, i, false);
            break;
        case TPatternRule::EndsWith:
            Ends_.Insert(p.Needle, i, true);
            break;
        case TPatternRule::Contains:
            Contains_.Insert(p.Needle, i, false);
            break;
        }
    }
}

int TListIndex::Match(std::string_view text) const {
    int best = INT_MAX;
    if (auto it = Equals_.find(std::string(text)); it != Equals_.end()) best = it->second;
    // An empty needle cannot be stored: "X*" and "*X" always have at least one byte, and the
    // empty text matches only an equal item.
    if (!text.empty()) {
        best = Starts_.Walk(text, 0, false, best);
        best = Ends_.Walk(text, text.size() - 1, true, best);
        if (!Contains_.Empty())
            for (std::size_t p = 0; p < text.size(); ++p) best = Contains_.Walk(text, p, false, best);
    }
    return best == INT_MAX ? -1 : best;
}

} // namespace pw
