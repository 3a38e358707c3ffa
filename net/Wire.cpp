/*
 * Frames request text by putting its decimal line count before the lines.
 */
#include "net/Wire.h"

#include "base/TextUtil.h"

namespace pw {

std::string PrefixLineCount(std::string_view text) {
    auto lines = SplitLines(text);
    return IntToStr(static_cast<std::int64_t>(lines.size())) + "\r\n" + JoinLinesCRLF(lines);
}

} // namespace pw
