#pragma once
// An index over the enabled items of one caption or URL list, so that the scan can find the
// first enabled item matching a text without trying every pattern: the scan matches every
// window against every list once a second, and lists may hold many thousands of items.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pw {

class TBLEXItems;

class TListIndex {
public:
    explicit TListIndex(const TBLEXItems& list);
    // Index of the first enabled item (in list order) whose pattern matches the prepared text
    // (PrepareMatchText), or -1: the same answer as trying the items one by one.
    int Match(std::string_view preparedText) const;

private:
    // A byte trie whose nodes remember the lowest item index of the needles ending there.
    class Trie {
    public:
        Trie();
        void Insert(std::string_view needle, int index, bool reversed);
        // Lowest index of the needles that begin text[from..] (reading backwards from `from`
        // when reversed), but never higher than `best`.
        int Walk(std::string_view text, std::size_t from, bool reversed, int best) const;
        bool Empty() const { return Ends_.size() == 1; }

    private:
        static std::uint64_t Edge(std::int32_t node, unsigned char c) { return (std::uint64_t(node) << 8) | c; }
        std::unordered_map<std::uint64_t, std::int32_t> Edges_;
        std::vector<int> Ends_; // per node; INT_MAX when no needle ends there
    };

    std::unordered_map<std::string, int> Equals_;
    Trie Starts_, Ends_, Contains_;
};

} // namespace pw
