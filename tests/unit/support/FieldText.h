#pragma once
// Writing the field coding of the forum, poll and vote texts in tests.

#include <string>

namespace pw::test {

// One field: its length in 5 digits, then the value.
inline std::string Field(const std::string& v) {
    std::string len = std::to_string(v.size());
    return std::string(5 - len.size(), '0') + len + v;
}

} // namespace pw::test
