#pragma once
// Counters that stop at the top of their type instead of wrapping to a negative number.

#include <cstdint>
#include <limits>

namespace pw {

inline std::int32_t PlusOneSaturated(std::int32_t v) {
    return v == std::numeric_limits<std::int32_t>::max() ? v : v + 1;
}

} // namespace pw
