/*
 * Finds the lowest list index among many needles that start a text, end it or lie inside it. The
 * constructor sorts the needles and lays out a trie in flat arrays, its nodes numbered breadth
 * first; a branch stops once a single needle is left, whose bytes are then compared directly.
 * Prefix walks down from the root, reading the text from its end if the needles are reversed;
 * Anywhere follows failure links, which are built only on request. Both take the best index so far
 * and return it or a lower one.
 */
#include "core/PatternTrie.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace pw {

TPatternTrie::TPatternTrie(std::vector<std::pair<std::string, int>> needles, bool reversed, bool anywhere)
    : Reversed_(reversed) {
    // An empty needle would end at the root, whose Best_ is read by Anywhere when nothing else
    // fits, and so would match any non-empty text.
    std::erase_if(needles, [](const auto& n) { return n.first.empty(); });
    if (reversed)
        for (auto& n : needles)
            std::reverse(n.first.begin(), n.first.end());
    // Equal needles: the lowest index stands for all of them.
    std::sort(needles.begin(), needles.end());
    needles.erase(
        std::unique(needles.begin(), needles.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        needles.end());
    Start_.reserve(needles.size() + 1);
    Index_.reserve(needles.size());
    for (auto& n : needles) {
        Start_.push_back(Bytes_.size());
        Bytes_ += n.first;
        Index_.push_back(n.second);
        std::string().swap(n.first);
    }
    Start_.push_back(Bytes_.size());
    std::vector<std::pair<std::string, int>>().swap(needles);
    LeafDepth_.assign(Index_.size(), 0);
    auto length = [this](std::size_t k) { return Start_[k + 1] - Start_[k]; };

    auto addNode = [this](unsigned char label) {
        Label_.push_back(label);
        FirstChild_.push_back(0);
        Best_.push_back(INT_MAX);
        Leaf_.push_back(-1);
    };
    addNode(0);

    // Level by level: a node is the range of sorted needles sharing its path. The needles
    // ending there come first; one needle left over becomes the node's leaf; more fall into
    // one child per next byte, in byte order. Children of consecutive nodes are added
    // consecutively, so a node's children end where the next node's begin.
    struct Range {
        std::size_t lo, hi;
    };
    // CAR, CAT and DOG give the root, then C and D, then A, then R and T: nodes 0 to 5. D is a
    // leaf, as only DOG is left there; R and T are not, since their needles end on them and go
    // into Best_.
    std::vector<Range> level{{0, Index_.size()}}, next;
    std::size_t levelStart = 0;
    for (std::size_t depth = 0; !level.empty(); ++depth) {
        const std::size_t nextStart = Label_.size();
        next.clear();
        for (std::size_t k = 0; k < level.size(); ++k) {
            const std::size_t node = levelStart + k;
            auto [lo, hi] = level[k];
            for (; lo < hi && length(lo) == depth; ++lo)
                Best_[node] = std::min(Best_[node], Index_[lo]);
            FirstChild_[node] = static_cast<std::int32_t>(Label_.size());
            // At the root a lone needle still gets a node for its first byte, because Prefix looks
            // at Leaf_ only after a step.
            if (depth > 0 && hi - lo == 1) {
                Leaf_[node] = static_cast<std::int32_t>(lo);
                LeafDepth_[lo] = static_cast<std::uint32_t>(depth);
                continue;
            }
            while (lo < hi) {
                const char c = Bytes_[Start_[lo] + depth];
                std::size_t e = lo + 1;
                while (e < hi && Bytes_[Start_[e] + depth] == c)
                    ++e;
                addNode(static_cast<unsigned char>(c));
                next.push_back({lo, e});
                lo = e;
            }
        }
        level.swap(next);
        levelStart = nextStart;
    }
    // The end mark gives the last node a limit for its children too.
    FirstChild_.push_back(static_cast<std::int32_t>(Label_.size()));
    for (std::int32_t v = FirstChild_[0]; v < FirstChild_[1]; ++v)
        RootChild_[Label_[std::size_t(v)]] = v;

    if (!anywhere) return;
    // Failure links in breadth-first order: a node's link, best index and leaf link are final
    // before its children need them.
    Fail_.assign(Label_.size(), 0);
    LeafLink_.assign(Label_.size(), -1);
    for (std::size_t u = 0; u < Label_.size(); ++u) {
        for (std::int32_t v = FirstChild_[u]; v < FirstChild_[u + 1]; ++v) {
            std::int32_t f = 0;
            if (u != 0) {
                const unsigned char c = Label_[std::size_t(v)];
                // Follows the parent's links until a node has a child c: that child is the longest
                // proper suffix of v's path that the trie holds. If none is found, the link goes
                // to the root.
                for (std::int32_t s = Fail_[u];; s = Fail_[std::size_t(s)]) {
                    if (std::int32_t g = Child(s, c); g >= 0) {
                        f = g;
                        break;
                    }
                    if (s == 0) break;
                }
            }
            const auto vi = std::size_t(v);
            Fail_[vi] = f;
            // Needles ending at the linked node end here too; with their index folded in, Anywhere
            // reads a single Best_ per byte.
            Best_[vi] = std::min(Best_[vi], Best_[std::size_t(f)]);
            LeafLink_[vi] = Leaf_[vi] >= 0 ? v : LeafLink_[std::size_t(f)];
        }
    }
}

std::int32_t TPatternTrie::Child(std::int32_t node, unsigned char c) const {
    // The root is no node's child, so 0 can stand for no entry.
    if (node == 0) return RootChild_[c] ? RootChild_[c] : -1;
    const auto first = Label_.begin() + FirstChild_[std::size_t(node)];
    const auto last = Label_.begin() + FirstChild_[std::size_t(node) + 1];
    // Siblings ascend because std::string compares bytes as unsigned when the needles are sorted;
    // the binary search depends on that order.
    const auto it = std::lower_bound(first, last, c);
    return it != last && *it == c ? static_cast<std::int32_t>(it - Label_.begin()) : -1;
}

bool TPatternTrie::NeedleAt(std::size_t k, std::string_view text, std::size_t at) const {
    const std::size_t len = Start_[k + 1] - Start_[k];
    if (at > text.size() || text.size() - at < len) return false;
    if (!Reversed_) return std::memcmp(text.data() + at, Bytes_.data() + Start_[k], len) == 0;
    // Stored back to front: byte j of the needle as stored is text[at + len - 1 - j].
    for (std::size_t j = 0; j < len; ++j)
        if (text[at + len - 1 - j] != Bytes_[Start_[k] + j]) return false;
    return true;
}

int TPatternTrie::Prefix(std::string_view text, int best) const {
    std::int32_t node = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = Reversed_ ? text[text.size() - 1 - k] : text[k];
        node = Child(node, static_cast<unsigned char>(c));
        if (node < 0) break;
        const auto n = std::size_t(node);
        best = std::min(best, Best_[n]);
        if (const std::int32_t leaf = Leaf_[n]; leaf >= 0) {
            const auto l = std::size_t(leaf);
            const std::size_t len = Start_[l + 1] - Start_[l];
            // For ".EXE" against "A.EXE" in a reversed trie the start is 5 - 4 = 1; the length
            // test keeps this subtraction from wrapping round. A leaf has no children, so the walk
            // ends here either way.
            if (Index_[l] < best && len <= text.size() && NeedleAt(l, text, Reversed_ ? text.size() - len : 0))
                best = Index_[l];
            break;
        }
    }
    return best;
}

int TPatternTrie::Anywhere(std::string_view text, int best) const {
    if (Fail_.empty()) return best;
    std::int32_t node = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        for (;;) {
            if (std::int32_t g = Child(node, c); g >= 0) {
                node = g;
                break;
            }
            if (node == 0) break;
            node = Fail_[std::size_t(node)];
        }
        best = std::min(best, Best_[std::size_t(node)]);
        // Every needle whose leaf path ends here starts at a known place: compare it there.
        for (std::int32_t d = LeafLink_[std::size_t(node)]; d >= 0; d = LeafLink_[std::size_t(Fail_[std::size_t(d)])]) {
            // In "HOTDOG", with the leaf of DOG at depth 1, the D at i = 3 gives the start 3 + 1 -
            // 1 = 3. NeedleAt turns down a needle that would run past the end of the text.
            const auto l = std::size_t(Leaf_[std::size_t(d)]);
            if (Index_[l] < best && NeedleAt(l, text, i + 1 - LeafDepth_[l])) best = Index_[l];
        }
    }
    return best;
}

} // namespace pw
