/*
 * Add upper-cases the value and passes it to AddCopy, which appends a heap copy and returns a
 * reference to it.
 */
#include "core/SmartCheck.h"

#include "base/Exceptions.h"
#include "base/TextUtil.h"

namespace pw {

TSmartCheck& TSmartChecks::Add(std::string_view value, std::int32_t points, bool wholeWord) {
    return AddCopy(TSmartCheck{UpperCase(value), points, wholeWord});
}

TSmartCheck& TSmartChecks::AddCopy(const TSmartCheck& item) {
    items_.push_back(std::make_unique<TSmartCheck>(item));
    return *items_.back();
}

void TSmartChecks::Clear() {
    items_.clear();
}

void TSmartChecks::Assign(const TSmartChecks& other) {
    if (&other == this) return;
    // The copies are built aside and moved in last, so an allocation that throws halfway leaves
    // the old items in place. On success, references to the old items become invalid.
    std::vector<std::unique_ptr<TSmartCheck>> copy;
    copy.reserve(other.items_.size());
    for (const auto& item : other.items_)
        copy.push_back(std::make_unique<TSmartCheck>(*item));
    items_ = std::move(copy);
}

TSmartCheck& TSmartChecks::Items(int index) {
    if (index < 0 || index >= Count()) throw EListError(index);
    return *items_[static_cast<std::size_t>(index)];
}

const TSmartCheck& TSmartChecks::Items(int index) const {
    if (index < 0 || index >= Count()) throw EListError(index);
    return *items_[static_cast<std::size_t>(index)];
}

} // namespace pw
