#pragma once
// What a browser's page address says about the page.
#include <string_view>

namespace pw::platform {

// The address a new window's or tab's first document has until its page arrives
// ("about:blank"): on its own it tells nothing of the page to come.
bool IsPlaceholderAddress(std::string_view url);

} // namespace pw::platform
