#include "platform/WatchedBrowser.h"

#include "base/TextUtil.h"

namespace pw::platform {

std::vector<TWatchedBrowser> DefaultWatchedBrowsers() {
    // Firefox writes an em dash (U+2014) before its name.
    return {
        {"Chromium", "chromium", "Chromium", " - Chromium", "chromium"},
        {"Firefox ESR", "Navigator", "firefox-esr", " \xE2\x80\x94 Mozilla Firefox", "firefox-esr"},
        {"Firefox", "Navigator", "firefox", " \xE2\x80\x94 Mozilla Firefox", "firefox"},
    };
}

const TWatchedBrowser* FindWatchedBrowser(const std::vector<TWatchedBrowser>& browsers, std::string_view instance,
                                          std::string_view cls) {
    for (const TWatchedBrowser& b : browsers) {
        if (b.Instance.empty() && b.Class.empty()) continue;
        if (!b.Instance.empty() && !SameText(b.Instance, instance) && !StartsText(b.Instance + " (", instance))
            continue;
        if (!b.Class.empty() && !SameText(b.Class, cls)) continue;
        return &b;
    }
    return nullptr;
}

const TWatchedBrowser* FindWatchedBrowserByName(const std::vector<TWatchedBrowser>& browsers, std::string_view name) {
    for (const TWatchedBrowser& b : browsers)
        if (!name.empty() && SameText(b.Name, name)) return &b;
    return nullptr;
}

std::vector<std::string> NewWindowArguments(const TWatchedBrowser& browser, std::string_view url) {
    const std::string command = Trim(browser.Command);
    if (command.empty() || url.empty() || url.front() == '-') return {};
    return {command, "--new-window", std::string(url)};
}

} // namespace pw::platform
