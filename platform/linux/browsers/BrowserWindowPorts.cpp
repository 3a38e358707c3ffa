#include "platform/linux/browsers/BrowserWindowPorts.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace pw::platform {

std::vector<std::string> SplitJoinedCommandLine(std::string_view text,
                                                const std::function<bool(const std::string&)>& exists) {
    std::vector<std::string> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t stop = text.find(" -", start);
        if (stop == std::string_view::npos) stop = text.size();
        words.emplace_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string& w = words[i];
        const std::size_t eq = w.find('=');
        if (eq == std::string::npos) {
            w.resize(std::min(w.size(), w.find(' ')));
            continue;
        }
        while (w.find(' ', eq) != std::string::npos && !exists(w.substr(eq + 1)))
            w.resize(w.rfind(' '));
    }
    return words;
}

std::vector<std::string> BrowserClientFacts::processArguments(ProcessId pid) {
    std::vector<std::string> out;
    if (pid == 0) return out;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    if (!in) return out;
    // The kernel gives a few pages at most; the cap keeps a strange /proc from costing more.
    constexpr std::size_t kMaxBytes = 1 << 20;
    std::string text;
    for (std::istreambuf_iterator<char> it(in), end; it != end && text.size() < kMaxBytes; ++it)
        text += *it;
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    std::size_t start = 0;
    while (start <= text.size() && !text.empty()) {
        std::size_t stop = text.find('\0', start);
        if (stop == std::string::npos) stop = text.size();
        out.emplace_back(text, start, stop - start);
        start = stop + 1;
    }
    std::error_code ec;
    if (out.size() == 1 && out[0].find(" -") != std::string::npos && !std::filesystem::exists(out[0], ec))
        return SplitJoinedCommandLine(out[0], [](const std::string& path) {
            std::error_code e;
            return std::filesystem::exists(path, e);
        });
    return out;
}

} // namespace pw::platform
