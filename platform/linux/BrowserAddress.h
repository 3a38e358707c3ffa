#pragma once
// A browser's address field may show its address shortened (Chromium drops "http://",
// "https://" and a lone trailing "/"). The page's own document knows the full address, but
// that one can lag behind history.replaceState, which the field follows.
#include <string>
#include <string_view>

namespace pw::platform {

// True when the text starts with a URL scheme ("http:", "about:", "file:", ...).
bool HasUrlScheme(std::string_view text);

// The full address for a field's text: the text itself when it has a scheme; the document's
// address when that is the text with the scheme (and a trailing "/") put back; else the text
// under the document's scheme (the page changed its address in place: same origin, so same
// scheme). Without a document address the text is kept as the browser shows it.
std::string FullBrowserAddress(std::string_view fieldText, std::string_view documentUrl);

} // namespace pw::platform
