#include "platform/System.h"

#include "base/TextUtil.h"

namespace pw::platform {

std::string VersionResource::normalisePath(const std::string& subBlock) {
    std::string out;
    out.reserve(subBlock.size() + 1);
    for (char c : subBlock) {
        if (c == '\\' && !out.empty() && out.back() == '\\') continue;
        out += c;
    }
    if (out.empty() || out.front() != '\\') out.insert(out.begin(), '\\');
    while (out.size() > 1 && out.back() == '\\') out.pop_back();
    return UpperCase(out);
}

std::optional<std::string> VersionResource::query(const std::string& subBlock) const {
    auto it = Values.find(normalisePath(subBlock));
    if (it == Values.end()) return std::nullopt;
    return it->second;
}

} // namespace pw::platform
