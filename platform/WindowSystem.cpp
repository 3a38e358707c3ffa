#include "platform/WindowSystem.h"

#include "base/TextUtil.h"

namespace pw::platform {

std::vector<std::optional<std::string>> WindowSystem::timedWindowTexts(const std::vector<Hwnd>& ws,
                                                                       std::uint32_t timeoutMs) {
    std::vector<std::optional<std::string>> out;
    out.reserve(ws.size());
    for (Hwnd w : ws) out.push_back(timedWindowText(w, timeoutMs));
    return out;
}

std::vector<std::optional<std::string>> WindowSystem::recentWindowTexts(const std::vector<Hwnd>& ws,
                                                                        std::uint32_t timeoutMs,
                                                                        const std::vector<std::uint32_t>&) {
    return timedWindowTexts(ws, timeoutMs);
}

Hwnd WindowSystem::findChild(Hwnd parent, std::string_view cls, Hwnd after) {
    bool started = after == 0;
    for (Hwnd c : children(parent)) {
        if (!started) {
            started = c == after;
            continue;
        }
        if (SameText(className(c), cls)) return c;
    }
    return 0;
}

} // namespace pw::platform
