#pragma once
// One point item of the smart engine and an ordered, owning list of them.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

struct TSmartCheck {
    std::string Value;       // upper case once it has passed through TSmartChecks::Add
    std::int32_t Points = 0; // per occurrence
    bool WholeWord = true;   // the occurrence must not touch an ASCII letter on either side
    bool operator==(const TSmartCheck&) const = default;
};

class TSmartChecks {
  public:
    TSmartChecks() = default;
    // Items are owned; a list is copied only on purpose, through Assign.
    TSmartChecks(const TSmartChecks&) = delete;
    TSmartChecks& operator=(const TSmartChecks&) = delete;

    // Appends an item whose value is `value` in upper case.
    TSmartCheck& Add(std::string_view value, std::int32_t points, bool wholeWord);
    // Appends an item with the same fields, the value unchanged.
    TSmartCheck& AddCopy(const TSmartCheck& item);
    void Clear();
    // Replaces the items by copies of those of `other` (values unchanged).
    void Assign(const TSmartChecks& other);

    int Count() const { return static_cast<int>(items_.size()); }
    // Throws EListError ("List index out of bounds (%d)") outside 0..Count-1.
    TSmartCheck& Items(int index);
    const TSmartCheck& Items(int index) const;

  private:
    // Pointers, so that a reference to an item stays valid while others are added.
    std::vector<std::unique_ptr<TSmartCheck>> items_;
};

} // namespace pw
