#include "platform/linux/BrowserAddress.h"

#include <cctype>

namespace pw::platform {

namespace {

// Length of "scheme:" at the start, 0 when there is none (RFC 3986: a letter, then letters,
// digits, "+", "-", "."). "localhost:8080/x" would pass as a scheme, so a scheme followed by
// a digit is taken for a host and port.
std::size_t SchemeLength(std::string_view text) {
    if (text.empty() || !std::isalpha(static_cast<unsigned char>(text[0])))
        return 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == ':') {
            if (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))
                return 0;
            return i + 1;
        }
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return 0;
    }
    return 0;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

} // namespace

bool HasUrlScheme(std::string_view text) { return SchemeLength(text) > 0; }

std::string FullBrowserAddress(std::string_view fieldText, std::string_view documentUrl) {
    if (fieldText.empty() || HasUrlScheme(fieldText))
        return std::string(fieldText);
    const std::size_t scheme = SchemeLength(documentUrl);
    if (scheme == 0)
        return std::string(fieldText);
    std::string_view rest = documentUrl.substr(scheme);
    const bool slashes = rest.substr(0, 2) == "//";
    if (slashes)
        rest.remove_prefix(2);
    if (rest == fieldText || (EndsWith(rest, "/") && rest.substr(0, rest.size() - 1) == fieldText))
        return std::string(documentUrl);
    return std::string(documentUrl.substr(0, scheme)) + (slashes ? "//" : "") + std::string(fieldText);
}

} // namespace pw::platform
