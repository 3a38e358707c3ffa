/*
 * Splits at the first "=", so "a=b=c" gives "A" and "b=c".
 */
#include "base/KeyValue.h"

#include "base/TextUtil.h"

namespace pw {

TKeyValueStr ParseKeyValueStr(std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    return {UpperCase(line.substr(0, eq)), std::string(line.substr(eq + 1))};
}

TKeyValue ParseKeyValue(std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return {};
    // Blanks are not trimmed: "n= 5" gives 0, as StrToIntDef refuses the space.
    return {UpperCase(line.substr(0, eq)), StrToIntDef(line.substr(eq + 1), 0)};
}

} // namespace pw
