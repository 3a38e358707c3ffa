#pragma once
// A set of needles, each with an item index, answering "the lowest index of the needles that
// begin the text" and, with failure links (Aho–Corasick), "the lowest index of the needles
// that occur anywhere in the text".
//
// The trie holds each needle only up to the byte where it parts from every other needle;
// from there the needle is compared with the text directly. Nodes are laid out breadth-first
// with a node's children side by side, so the trie costs a few bytes per distinct prefix and
// no allocation of its own: memory stays close to the needles' own size, and the build is one
// sort and one pass over them.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pw {

class TPatternTrie {
  public:
    TPatternTrie() = default;
    // (needle, item index) pairs; empty needles are ignored. `reversed` matches every needle
    // against the end of the text instead of its start. `anywhere` builds the failure links.
    TPatternTrie(std::vector<std::pair<std::string, int>> needles, bool reversed, bool anywhere);

    // Lowest index of the needles that begin `text` (end it when reversed), never higher than `best`.
    int Prefix(std::string_view text, int best) const;
    // Lowest index of the needles that occur in `text`, never higher than `best`; needs
    // `anywhere` at construction.
    int Anywhere(std::string_view text, int best) const;

  private:
    std::int32_t Child(std::int32_t node, unsigned char c) const;
    // Whether needle k (as stored: reversed when reversed) lies in `text` from `at`.
    bool NeedleAt(std::size_t k, std::string_view text, std::size_t at) const;

    bool Reversed_ = false;
    // The distinct needles side by side (reversed when reversed), each with its lowest index.
    std::string Bytes_;
    std::vector<std::size_t> Start_; // one more than needles
    std::vector<int> Index_;
    std::vector<std::uint32_t> LeafDepth_; // depth of the needle's leaf node

    // Per node, breadth-first (node 0 is the root).
    std::vector<unsigned char> Label_;
    std::vector<std::int32_t>
        FirstChild_; // one more than nodes: children of n are [FirstChild_[n], FirstChild_[n + 1])
    // Lowest index of the needles ending at the node; with failure links, at the node or at
    // any node of its failure chain. INT_MAX for none.
    std::vector<std::int32_t> Best_;
    std::vector<std::int32_t> Leaf_;     // the one needle that continues below the node, or -1
    std::vector<std::int32_t> Fail_;     // failure links
    std::vector<std::int32_t> LeafLink_; // the first node of the failure chain (itself included) with a leaf, or -1
    std::int32_t RootChild_[256] = {};
};

} // namespace pw
