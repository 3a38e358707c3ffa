#pragma once
// One "key=value" line of the list and point files, split at its first "=".

#include <cstdint>
#include <string>
#include <string_view>

namespace pw {

struct TKeyValueStr {
    std::string Key;   // upper case
    std::string Value; // unchanged, may itself contain "="
};

struct TKeyValue {
    std::string Key; // upper case
    std::int32_t Value = 0;
};

// A line without "=" gives an empty key and an empty value.
TKeyValueStr ParseKeyValueStr(std::string_view line);
// The value is 0 when it is not a valid integer; a line without "=" gives an empty key and 0.
TKeyValue ParseKeyValue(std::string_view line);

} // namespace pw
