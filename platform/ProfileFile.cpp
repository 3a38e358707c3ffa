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

// A line break inside a value would split it into lines of their own on the next read.
std::string OneLine(std::string s) {
    for (char& c : s)
        if (c == '\r' || c == '\n') c = ' ';
    return s;
}

bool Blank(const std::string& line) {
    return Trim(line).empty();
}

} // namespace

ProfileFile::Document ProfileFile::Parse(std::string_view text) {
    Document d;
    d.sections.emplace_back(); // the lines before the first section
    TLineReader reader(text);
    // Whether the last entry of the current section's tail is a run of empty lines.
    bool inEmptyRun = false;
    for (std::string_view view; reader.Next(view);) {
        Section& s = d.sections.back();
        if (view.empty() && inEmptyRun) {
            // A run of empty lines is one entry (each further line a CR LF in it), so a file
            // of nothing but line breaks costs two bytes a line.
            s.tail.back() += "\r\n";
            continue;
        }
        inEmptyRun = view.empty();
        std::string line(view);
        if (SectionOf(line)) {
            d.sections.emplace_back();
            d.sections.back().header = std::move(line);
            continue;
        }
        if (Blank(line)) {
            s.tail.push_back(std::move(line));
            continue;
        }
        for (std::string& blank : s.tail)
            s.body.push_back(std::move(blank));
        s.tail.clear();
        s.body.push_back(std::move(line));
    }
    for (Section& s : d.sections)
        IndexKeys(s);
    IndexNames(d);
    return d;
}

void ProfileFile::IndexKeys(Section& s) {
    s.keys.clear();
    if (!s.header) return; // keys before the first section belong to no section
    s.keys.reserve(s.body.size());
    for (std::size_t i = 0; i < s.body.size(); ++i)
        if (auto kv = KeyOf(s.body[i])) s.keys.try_emplace(UpperCase(kv->key), i);
}

void ProfileFile::IndexNames(Document& d) {
    d.byName.clear();
    for (std::size_t i = 0; i < d.sections.size(); ++i)
        if (d.sections[i].header) d.byName.try_emplace(UpperCase(*SectionOf(*d.sections[i].header)), i);
}

std::string ProfileFile::Join(const Document& d) {
    std::string out;
    auto add = [&out](const std::string& line) {
        out += line;
        out += "\r\n";
    };
    for (const Section& s : d.sections) {
        if (s.header) add(*s.header);
        for (const auto& l : s.body)
            add(l);
        for (const auto& l : s.tail)
            add(l);
    }
    return out;
}

const ProfileFile::Section* ProfileFile::find(const std::string& section) const {
    auto it = doc_.byName.find(UpperCase(section));
    return it == doc_.byName.end() ? nullptr : &doc_.sections[it->second];
}

ProfileFile::ProfileFile(std::string path) : path_(std::move(path)) {
    reload();
}

void ProfileFile::reload() {
    auto bytes = ReadFileBytes(path_);
    doc_ = Parse(bytes ? *bytes : std::string());
    dirty_ = false;
}

std::optional<std::string> ProfileFile::readValue(const std::string& section, const std::string& key) const {
    const Section* s = find(section);
    if (!s) return std::nullopt;
    auto k = s->keys.find(UpperCase(key));
    if (k == s->keys.end()) return std::nullopt;
    return KeyOf(s->body[k->second])->value;
}

std::string ProfileFile::readString(const std::string& section, const std::string& key, const std::string& def) const {
    return readValue(section, key).value_or(def);
}

bool ProfileFile::sectionExists(const std::string& section) const {
    return find(section) != nullptr;
}

std::vector<std::string> ProfileFile::sectionNames() const {
    std::vector<std::string> out;
    for (const Section& s : doc_.sections)
        if (s.header) out.push_back(*SectionOf(*s.header));
    return out;
}

std::vector<std::string> ProfileFile::sectionKeys(const std::string& section) const {
    std::vector<std::string> out;
    if (const Section* s = find(section))
        for (const auto& line : s->body)
            if (auto kv = KeyOf(line)) out.push_back(kv->key);
    return out;
}

template <class Edit> void ProfileFile::change(Edit&& edit) {
    if (batchDepth_ > 0) {
        if (edit(doc_)) dirty_ = true;
        return;
    }
    Document d = doc_;
    if (!edit(d)) return;
    WriteFileAtomic(path_, Join(d));
    doc_ = std::move(d);
}

void ProfileFile::writeString(const std::string& section, const std::string& key, const std::string& value) {
    const std::string line = OneLine(key) + "=" + OneLine(value);
    change([&](Document& d) {
        auto named = d.byName.find(UpperCase(section));
        if (named == d.byName.end()) {
            // A new section goes to the end of the file, after a blank line.
            Section& last = d.sections.back();
            const std::string* lastLine = !last.tail.empty()   ? &last.tail.back()
                                          : !last.body.empty() ? &last.body.back()
                                          : last.header        ? &*last.header
                                                               : nullptr;
            if (lastLine && !Blank(*lastLine)) last.tail.emplace_back();
            Section added;
            added.header = "[" + OneLine(section) + "]";
            d.sections.push_back(std::move(added));
            d.byName.try_emplace(UpperCase(*SectionOf(*d.sections.back().header)), d.sections.size() - 1);
            named = d.byName.find(UpperCase(section));
            if (named == d.byName.end()) {
                // A name that does not read back as written ("]" in it): the next write
                // will not find this section either, as with any reader of the file.
                d.sections.back().body.push_back(line);
                d = Parse(Join(d));
                return true;
            }
        }
        if (SectionOf(line)) {
            // A key that reads as a section header splits the section: read the file again.
            d.sections[named->second].body.push_back(line);
            d = Parse(Join(d));
            return true;
        }
        Section& s = d.sections[named->second];
        const auto kv = KeyOf(line);
        if (kv && kv->key == key) {
            // The usual key, which reads back as written: one look-up finds or adds it.
            auto [k, added] = s.keys.try_emplace(UpperCase(key), s.body.size());
            if (added)
                s.body.push_back(line);
            else
                s.body[k->second] = line;
            return true;
        }
        auto k = s.keys.find(UpperCase(key));
        if (k != s.keys.end()) {
            s.body[k->second] = line;
        } else {
            s.body.push_back(line);
            if (kv) s.keys.try_emplace(UpperCase(kv->key), s.body.size() - 1);
        }
        return true;
    });
}

void ProfileFile::deleteKey(const std::string& section, const std::string& key) {
    change([&](Document& d) {
        auto named = d.byName.find(UpperCase(section));
        if (named == d.byName.end()) return false;
        Section& s = d.sections[named->second];
        auto k = s.keys.find(UpperCase(key));
        if (k == s.keys.end()) return false;
        s.body.erase(s.body.begin() + std::ptrdiff_t(k->second));
        IndexKeys(s);
        return true;
    });
}

void ProfileFile::eraseSection(const std::string& section) {
    change([&](Document& d) {
        auto named = d.byName.find(UpperCase(section));
        if (named == d.byName.end()) return false;
        d.sections.erase(d.sections.begin() + std::ptrdiff_t(named->second));
        IndexNames(d);
        return true;
    });
}

void ProfileFile::beginBatch() {
    ++batchDepth_;
}

void ProfileFile::commitBatch() {
    if (batchDepth_ > 0) --batchDepth_;
    if (batchDepth_ == 0 && dirty_) {
        WriteFileAtomic(path_, text());
        dirty_ = false;
    }
}

std::string ProfileFile::text() const {
    return Join(doc_);
}

} // namespace pw::platform
