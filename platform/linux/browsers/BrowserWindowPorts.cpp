#include "platform/linux/browsers/BrowserWindowPorts.h"

#include <sys/stat.h>
#include <unistd.h>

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
    if (words.empty()) return words;
    // Chromium writes its switches before its addresses: once an address shows, the rest is
    // address too (an address may hold " --switch=" of its own), so nothing after it is kept.
    std::string& program = words[0];
    if (program.find(' ') != std::string::npos) {
        while (program.find(' ') != std::string::npos && !exists(program))
            program.resize(program.rfind(' '));
        words.resize(1);
        return words;
    }
    for (std::size_t i = 1; i < words.size(); ++i) {
        std::string& w = words[i];
        const std::size_t eq = w.find('=');
        const std::size_t length = w.size();
        if (eq == std::string::npos) {
            w.resize(std::min(w.size(), w.find(' ')));
        } else {
            while (w.find(' ', eq) != std::string::npos && !exists(w.substr(eq + 1)))
                w.resize(w.rfind(' '));
        }
        if (w.size() != length) {
            words.resize(i + 1);
            break;
        }
    }
    return words;
}

std::vector<std::string> BrowserClientFacts::processArguments(ProcessId pid) {
    std::vector<std::string> out;
    if (pid == 0) return out;
    const std::string folder = "/proc/" + std::to_string(pid);
    // A window names its process itself (_NET_WM_PID): only a process of this user is asked
    // which profile it runs, or another user's program could pick the options a restore runs.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || st.st_uid != ::getuid()) return out;
    std::ifstream in(folder + "/cmdline", std::ios::binary);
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
