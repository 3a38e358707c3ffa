#include "platform/ProfileFile.h"

#include "base/SafeFile.h"
#include "base/TextUtil.h"

namespace pw::platform {

namespace {

// "[name]" (blanks around allowed) gives the section name.
std::optional<std::string> SectionOf(const std::string& line) {
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return std::nullopt;
    std::size_t close = t.find(']');
    if (close == std::string::npos) return std::nullopt;
    return Trim(std::string_view(t).substr(1, close - 1));
}

struct KeyLine {
    std::string key, value;
};

std::optional<KeyLine> KeyOf(const std::string& line) {
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) return std::nullopt;
    std::string key = Trim(std::string_view(line).substr(0, eq));
    if (key.empty() || key.front() == ';') return std::nullopt;
    return KeyLine{key, Trim(std::string_view(line).substr(eq + 1))};
}

// Line range [begin, end) of the body of the first section with that name.
struct Range {
    std::size_t header, begin, end;
};

std::optional<Range> FindSection(const std::vector<std::string>& lines, const std::string& section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto name = SectionOf(lines[i]);
        if (!name || !SameText(*name, section)) continue;
        std::size_t e = i + 1;
        while (e < lines.size() && !SectionOf(lines[e])) ++e;
        return Range{i, i + 1, e};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<std::string>& lines, const Range& r, const std::string& key) {
    for (std::size_t i = r.begin; i < r.end; ++i) {
        auto kv = KeyOf(lines[i]);
        if (kv && SameText(kv->key, key)) return i;
    }
    return std::nullopt;
}

} // namespace

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) { reload(); }

void ProfileFile::reload() {
    auto bytes = ReadFileBytes(path_);
    lines_ = bytes ? SplitLines(*bytes) : std::vector<std::string>{};
    dirty_ = false;
}

std::optional<std::string> ProfileFile::readValue(const std::string& section, const std::string& key) const {
    auto r = FindSection(lines_, section);
    if (!r) return std::nullopt;
    auto k = FindKey(lines_, *r, key);
    if (!k) return std::nullopt;
    return KeyOf(lines_[*k])->value;
}

std::string ProfileFile::readString(const std::string& section, const std::string& key, const std::string& def) const {
    return readValue(section, key).value_or(def);
}

bool ProfileFile::sectionExists(const std::string& section) const { return FindSection(lines_, section).has_value(); }

std::vector<std::string> ProfileFile::sectionNames() const {
    std::vector<std::string> out;
    for (const auto& l : lines_)
        if (auto name = SectionOf(l)) out.push_back(*name);
    return out;
}

std::vector<std::string> ProfileFile::sectionKeys(const std::string& section) const {
    std::vector<std::string> out;
    auto r = FindSection(lines_, section);
    if (!r) return out;
    for (std::size_t i = r->begin; i < r->end; ++i)
        if (auto kv = KeyOf(lines_[i])) out.push_back(kv->key);
    return out;
}

// A line break inside a value would split it into lines of their own on the next read.
static std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

void ProfileFile::writeString(const std::string& section, const std::string& key, const std::string& value) {
    auto before = lines_;
    const std::string line = OneLine(key) + "=" + OneLine(value);
    if (auto r = FindSection(lines_, section)) {
        if (auto k = FindKey(lines_, *r, key)) {
            lines_[*k] = line;
        } else {
            // After the section's last non-blank line, so blank separators stay between sections.
            std::size_t at = r->end;
            while (at > r->begin && Trim(lines_[at - 1]).empty()) --at;
            lines_.insert(lines_.begin() + std::ptrdiff_t(at), line);
        }
    } else {
        if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
        lines_.push_back("[" + section + "]");
        lines_.push_back(line);
    }
    try {
        changed();
    } catch (...) {
        lines_ = std::move(before);
        throw;
    }
}

void ProfileFile::deleteKey(const std::string& section, const std::string& key) {
    auto r = FindSection(lines_, section);
    if (!r) return;
    auto k = FindKey(lines_, *r, key);
    if (!k) return;
    auto before = lines_;
    lines_.erase(lines_.begin() + std::ptrdiff_t(*k));
    try {
        changed();
    } catch (...) {
        lines_ = std::move(before);
        throw;
    }
}

void ProfileFile::eraseSection(const std::string& section) {
    auto r = FindSection(lines_, section);
    if (!r) return;
    auto before = lines_;
    lines_.erase(lines_.begin() + std::ptrdiff_t(r->header), lines_.begin() + std::ptrdiff_t(r->end));
    try {
        changed();
    } catch (...) {
        lines_ = std::move(before);
        throw;
    }
}

void ProfileFile::beginBatch() { ++batchDepth_; }

void ProfileFile::commitBatch() {
    if (batchDepth_ > 0) --batchDepth_;
    if (batchDepth_ == 0 && dirty_) {
        WriteFileAtomic(path_, text());
        dirty_ = false;
    }
}

std::string ProfileFile::text() const { return JoinLinesCRLF(lines_); }

void ProfileFile::changed() {
    if (batchDepth_ > 0) {
        dirty_ = true;
        return;
    }
    WriteFileAtomic(path_, text());
}

} // namespace pw::platform
