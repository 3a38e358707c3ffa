#pragma once
// An index over the enabled items of one caption or URL list, so that the scan can find the
// first enabled item matching a text without trying every pattern: the scan matches every
// window against every list once a second, and lists may hold many thousands of items.

#include "core/PatternTrie.h"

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
    std::unordered_map<std::string, int> Equals_;
    TPatternTrie Starts_, Ends_, Contains_;
};

} // namespace pw
