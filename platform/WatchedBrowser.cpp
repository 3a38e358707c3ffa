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

std::vector<std::string> InstanceArguments(const std::vector<std::string>& commandLine) {
    std::vector<std::string> out;
    // commandLine[0] is the program.
    for (std::size_t i = 1; i < commandLine.size(); ++i) {
        const std::string& a = commandLine[i];
        if (a == "--") break; // addresses only from here on
        if (a.size() < 2 || a[0] != '-') continue;
        const std::string_view name = std::string_view(a).substr(a[1] == '-' ? 2 : 1);
        const std::string_view key = name.substr(0, name.find('='));
        const bool hasValue = key.size() != name.size();
        if (key == "user-data-dir" || key == "profile-directory") {
            // Chromium takes these only as --name=value.
            if (hasValue && name.size() > key.size() + 1) out.push_back(a);
        } else if (key == "no-sandbox" && !hasValue) {
            out.push_back(a);
        } else if (key == "profile" || key == "P") {
            if (hasValue) {
                if (name.size() > key.size() + 1) out.push_back(a);
            } else if (i + 1 < commandLine.size() && !commandLine[i + 1].empty() && commandLine[i + 1][0] != '-') {
                out.push_back(a);
                out.push_back(commandLine[++i]);
            }
        }
    }
    return out;
}

bool IsWebAddress(std::string_view url) {
    for (std::string_view scheme : {"http://", "https://", "file://", "ftp://"})
        if (url.size() > scheme.size() && StartsText(scheme, url)) return true;
    return false;
}

std::vector<std::string> NewWindowArguments(const TWatchedBrowser& browser, std::string_view url,
                                            const std::vector<std::string>& instance) {
    const std::string command = Trim(browser.Command);
    // Only an address with its scheme: whatever else a page left there could be read as an option.
    if (command.empty() || !IsWebAddress(url)) return {};
    std::vector<std::string> out{command};
    out.insert(out.end(), instance.begin(), instance.end());
    out.push_back("--new-window");
    out.emplace_back(url);
    return out;
}

} // namespace pw::platform
