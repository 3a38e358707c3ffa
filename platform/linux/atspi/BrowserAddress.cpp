/*
 * Matches "about:blank" in any letter case, whole or followed by a fragment or query:
 * "About:Blank#x" passes, "about:blankets" does not.
 */
#include "platform/linux/atspi/BrowserAddress.h"

#include <cctype>

namespace pw::platform {

bool IsPlaceholderAddress(std::string_view url) {
    constexpr std::string_view blank = "about:blank";
    // Keeps url[i] below in range.
    if (url.size() < blank.size()) return false;
    for (std::size_t i = 0; i < blank.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != blank[i]) return false;
    // "about:blank#x" and "about:blank?x" are the same empty document.
    return url.size() == blank.size() || url[blank.size()] == '#' || url[blank.size()] == '?';
}

} // namespace pw::platform
