/*
 * Keeps a hash table with open addressing over the captions of a list, so that Contains needn't
 * walk the list. A slot holds a hash and a pointer to the item's own caption. Refresh compares the
 * list with the remembered items and hashes and calls Rebuild on a difference, while Append
 * follows a single addition. The table is kept at most half full, so a probe always reaches an
 * empty slot and ends.
 */
#include "net/TextIndex.h"

#include "core/BlexItems.h"
#include "base/TextUtil.h"

#include <bit>
#include <cstring>

namespace pw {

namespace {

// Multiplying kOnes by a small number puts that number into each of the eight bytes.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;

// Upper-cases the ASCII letters among eight bytes at once; other bytes stay as they are.
std::uint64_t UpCase8(std::uint64_t x) {
    // With the high bits cleared, the sums below stay under 0x100 per byte and can't carry into
    // the neighbour. For 'a' (0x61), fromA gives 0x80 and pastZ 0x66, so the byte is marked; 0x80
    // >> 2 is 0x20, and 0x61 ^ 0x20 is 'A'. Bytes from 0x80 up are excluded by ~x.
    std::uint64_t low7 = x & ~kHigh;
    std::uint64_t fromA = low7 + (0x80 - 'a') * kOnes;     // high bit set where byte >= 'a'
    std::uint64_t pastZ = low7 + (0x80 - 'z' - 1) * kOnes; // high bit set where byte > 'z'
    std::uint64_t lower = fromA & ~pastZ & ~x & kHigh;
    return x ^ (lower >> 2);
}

std::uint64_t Mix(std::uint64_t h, std::uint64_t v) {
    h ^= v;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

} // namespace

std::uint64_t CaseInsensitiveHash(std::string_view text) {
    // The length goes in first, because the last piece is padded with zeros and would otherwise
    // look the same as a text that ends in real zero bytes.
    std::uint64_t h = 0x243F6A8885A308D3ull ^ text.size();
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t v;
        std::memcpy(&v, text.data() + i, 8);
        h = Mix(h, UpCase8(v));
    }
    if (i < text.size()) {
        std::uint64_t v = 0;
        std::memcpy(&v, text.data() + i, text.size() - i);
        h = Mix(h, UpCase8(v));
    }
    return Mix(h, 0x632BE59BD9B4E019ull);
}

void TTextIndex::Refresh(const TBLEXItems& list, std::size_t extra) {
    bool same = static_cast<std::size_t>(list.Count()) == items_.size();
    for (std::size_t i = 0; same && i < items_.size(); ++i) {
        const TBlexItem& item = list.Items(static_cast<int>(i));
        // The remembered pointer is only compared, not followed, as its item may be gone. The hash
        // catches a caption changed in place.
        same = &item == items_[i] && CaseInsensitiveHash(item.Caption()) == hashes_[i];
    }
    if (!same) Rebuild(list, extra);
}

void TTextIndex::Rebuild(const TBLEXItems& list, std::size_t extra) {
    const std::size_t want = static_cast<std::size_t>(list.Count()) + extra;
    // A power of two, so that a mask can replace the division: 100 items and 20 extra give 120 * 2
    // + 16 = 256 slots.
    slots_.assign(std::bit_ceil(want * 2 + 16), Slot{});
    size_ = 0;
    items_.clear();
    hashes_.clear();
    items_.reserve(want);
    hashes_.reserve(want);
    for (int i = 0; i < list.Count(); ++i)
        Append(list.Items(i));
}

// Takes the first free slot from the hash's position on, wrapping at the end. It needs a free slot
// to stop, and equal texts each get their own.
void TTextIndex::Place(std::uint64_t hash, const std::string* text) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    while (slots_[at].Text)
        at = (at + 1) & mask;
    slots_[at] = Slot{hash, text};
}

void TTextIndex::Grow() {
    // The stored hashes are reused, so growing doesn't read the texts again.
    std::vector<Slot> old(std::max<std::size_t>(slots_.size() * 2, 32));
    old.swap(slots_);
    for (const Slot& s : old)
        if (s.Text) Place(s.Hash, s.Text);
}

void TTextIndex::Append(const TBlexItem& item) {
    // Also covers the table without slots: 2 > 0 makes Grow create the first 32.
    if ((size_ + 1) * 2 > slots_.size()) Grow();
    const std::uint64_t hash = CaseInsensitiveHash(item.Caption());
    Place(hash, &item.Caption());
    items_.push_back(&item);
    hashes_.push_back(hash);
    ++size_;
}

bool TTextIndex::Contains(std::string_view text) const {
    // Without slots the mask would wrap to the largest value and the probe would read outside the
    // vector.
    if (slots_.empty()) return false;
    const std::uint64_t hash = CaseInsensitiveHash(text);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(hash) & mask; slots_[at].Text; at = (at + 1) & mask)
        if (slots_[at].Hash == hash && SameText(*slots_[at].Text, text)) return true;
    return false;
}

} // namespace pw
