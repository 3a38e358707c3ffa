#pragma once
// The item texts of one list, compared as FindListItem compares them (exactly, without regard
// to ASCII case), for look-ups in constant time. It refers to the items, it does not copy them:
// call Refresh whenever the list may have changed.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

class TBLEXItems;
class TBlexItem;

// Hash of the upper-cased text (ASCII rules), so texts that are SameText hash alike.
std::uint64_t CaseInsensitiveHash(std::string_view text);

class TTextIndex {
  public:
    // Makes the index match `list` again, with room for `extra` more items. Cheap when the
    // list still holds the same items with the same texts (compared by hash).
    void Refresh(const TBLEXItems& list, std::size_t extra);
    bool Contains(std::string_view text) const;
    // For an item just appended to the list.
    void Append(const TBlexItem& item);

  private:
    struct Slot {
        std::uint64_t Hash = 0;
        const std::string* Text = nullptr;
    };
    void Rebuild(const TBLEXItems& list, std::size_t extra);
    void Place(std::uint64_t hash, const std::string* text);
    void Grow();

    std::vector<Slot> slots_;
    // The indexed items in list order, with the hashes of their texts.
    std::vector<const TBlexItem*> items_;
    std::vector<std::uint64_t> hashes_;
    std::size_t size_ = 0;
};

} // namespace pw
