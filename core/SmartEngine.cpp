#include "core/SmartEngine.h"

#include "base/SafeFile.h"
#include "base/TextUtil.h"
#include "platform/ProfileFile.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <map>
#include <utility>
#include <vector>

namespace pw {

namespace {

const char* const kGeneral = "General";
const char* const kCaptions = "Captions";
const char* const kURLs = "URLs";
const char* const kItemCount = "ItemCount";
const char* const kUnknown = "(unknown)";

// The read side of ProfileFile's rules (sections and keys without regard to case, blanks
// trimmed, ";" keys are comments, the first section and the first key of a name win), indexed
// in one pass: a long hostile file must not cost a scan of the file per key.
class IniReader {
  public:
    explicit IniReader(std::string_view text) {
        Section* current = nullptr;
        TLineReader reader(text);
        for (std::string_view raw; reader.Next(raw);) {
            std::string line = Trim(raw);
            std::size_t close = line.find(']');
            if (line.size() >= 2 && line.front() == '[' && close != std::string::npos) {
                auto [it, added] = sections_.try_emplace(UpperCase(Trim(std::string_view(line).substr(1, close - 1))));
                current = added ? &it->second : nullptr;
                continue;
            }
            std::size_t eq = line.find('=');
            if (!current || eq == std::string::npos) continue;
            std::string key = TrimRight(std::string_view(line).substr(0, eq));
            if (key.empty() || key.front() == ';') continue;
            std::string value = TrimLeft(std::string_view(line).substr(eq + 1));
            current->byKey.try_emplace(UpperCase(key), value);
            current->lines.emplace_back(std::move(key), std::move(value));
        }
    }

    std::string read(const std::string& section, const std::string& key, const std::string& def) const {
        const Section* s = find(section);
        if (!s) return def;
        auto it = s->byKey.find(UpperCase(key));
        return it == s->byKey.end() ? def : it->second;
    }

    // key=value lines of a section in file order.
    const std::vector<std::pair<std::string, std::string>>& lines(const std::string& section) const {
        static const std::vector<std::pair<std::string, std::string>> none;
        const Section* s = find(section);
        return s ? s->lines : none;
    }

  private:
    struct Section {
        std::vector<std::pair<std::string, std::string>> lines;
        std::map<std::string, std::string> byKey;
    };
    const Section* find(const std::string& section) const {
        auto it = sections_.find(UpperCase(section));
        return it == sections_.end() ? nullptr : &it->second;
    }
    std::map<std::string, Section> sections_;
};

void LoadVersion2(const IniReader& ini, const std::string& section, const std::string& valueKey, TSmartChecks& list) {
    std::int32_t count = StrToIntDef(ini.read(section, kItemCount, "0"), 0);
    // The count is not trusted beyond the keys that are there: a section cannot describe more
    // items than it has lines, however large its ItemCount.
    std::size_t limit = std::min<std::size_t>(count > 0 ? std::size_t(count) : 0, ini.lines(section).size());
    for (std::size_t n = 0; n < limit; ++n) {
        std::string suffix = " " + std::to_string(n);
        bool wholeWord = StrToIntDef(ini.read(section, "WholeWord" + suffix, "1"), 1) != 0;
        std::int32_t points = StrToIntDef(ini.read(section, "Points" + suffix, "0"), 0);
        list.Add(ini.read(section, valueKey + suffix, kUnknown), points, wholeWord);
    }
}

void LoadVersion1(const IniReader& ini, const std::string& section, TSmartChecks& list) {
    for (const auto& [key, value] : ini.lines(section))
        list.Add(key, StrToIntDef(value, 0), true);
}

void WriteList(platform::ProfileFile& pf, const std::string& section, const std::string& valueKey,
               const TSmartChecks& list) {
    for (int n = 0; n < list.Count(); ++n) {
        const TSmartCheck& item = list.Items(n);
        std::string suffix = " " + std::to_string(n);
        pf.writeString(section, valueKey + suffix, item.Value);
        pf.writeString(section, "Points" + suffix, std::to_string(item.Points));
        pf.writeString(section, "WholeWord" + suffix, item.WholeWord ? "1" : "0");
    }
    pf.writeString(section, kItemCount, std::to_string(list.Count()));
}

void WriteAll(platform::ProfileFile& pf, const TSmartChecks& captions, const TSmartChecks& urls) {
    pf.writeString(kGeneral, "Version", "2.0");
    WriteList(pf, kCaptions, "Caption", captions);
    WriteList(pf, kURLs, "URL", urls);
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Restores a member to its value at construction when the scope ends.
class RestoreOnExit {
  public:
    RestoreOnExit(std::string& target) : target_(target), saved_(target) {}
    ~RestoreOnExit() { target_ = std::move(saved_); }
    RestoreOnExit(const RestoreOnExit&) = delete;
    RestoreOnExit& operator=(const RestoreOnExit&) = delete;

  private:
    std::string& target_;
    std::string saved_;
};

} // namespace

TSmartEngine::TSmartEngine(std::string fileName) : fileName_(std::move(fileName)) {
    std::error_code ec;
    std::filesystem::path folder = std::filesystem::path(fileName_).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    Load();
}

void TSmartEngine::Load() {
    LoadFile(true);
}

void TSmartEngine::LoadFrom(const std::string& fileName) {
    RestoreOnExit restore(fileName_);
    fileName_ = fileName;
    // Another file (an import) is only read: converting it would write this engine's items into it.
    LoadFile(false);
}

void TSmartEngine::LoadFile(bool convertOldVersion) {
    std::optional<std::string> bytes = ReadFileBytes(fileName_);
    std::error_code ec;
    // A file that is there but cannot be read is left alone; rewriting it would lose it.
    if (!bytes && std::filesystem::exists(fileName_, ec)) return;

    IniReader ini(bytes.value_or(std::string()));
    if (ini.read(kGeneral, "Version", "1.0") != "1.0") {
        LoadVersion2(ini, kCaptions, "Caption", captionChecks_);
        LoadVersion2(ini, kURLs, "URL", urlChecks_);
        return;
    }
    LoadVersion1(ini, kCaptions, captionChecks_);
    LoadVersion1(ini, kURLs, urlChecks_);
    if (!convertOldVersion) return;
    try {
        // The old content is replaced in one write, so a failure leaves the old file whole.
        platform::ProfileFile pf(fileName_);
        pf.beginBatch();
        for (const std::string& section : pf.sectionNames())
            pf.eraseSection(section);
        WriteAll(pf, captionChecks_, urlChecks_);
        pf.commitBatch();
    } catch (const std::exception&) {
        // Loading never fails; the file stays in the old version and is converted next time.
    }
}

void TSmartEngine::Save() {
    platform::ProfileFile pf(fileName_);
    pf.beginBatch();
    WriteAll(pf, captionChecks_, urlChecks_);
    pf.commitBatch();
}

void TSmartEngine::SaveAs(const std::string& fileName) {
    RestoreOnExit restore(fileName_);
    fileName_ = fileName;
    Save();
}

TPointCount TSmartEngine::CountPoints(std::string_view text, const TSmartChecks& list) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    const std::string upper = UpperCase(text);
    const std::string_view s(upper);
    // Items by their first byte, in list order: at each position only the items that can
    // start there are tried, and hits still come in position order, then list order.
    std::array<std::vector<const TSmartCheck*>, 256> byFirst;
    for (int i = 0; i < list.Count(); ++i) {
        const TSmartCheck& item = list.Items(i);
        // An empty value would "occur" at every position.
        if (!item.Value.empty()) byFirst[static_cast<unsigned char>(item.Value[0])].push_back(&item);
    }
    std::int64_t total = 0;
    std::string report;
    for (std::size_t p = 0; p < s.size(); ++p) {
        for (const TSmartCheck* item : byFirst[static_cast<unsigned char>(s[p])]) {
            if (s.compare(p, item->Value.size(), item->Value) != 0) continue;
            if (item->WholeWord) {
                std::size_t end = p + item->Value.size();
                if (p > 0 && IsLetter(s[p - 1])) continue;
                if (end < s.size() && IsLetter(s[end])) continue;
            }
            total = std::clamp(total + item->Points, lo, hi);
            if (!report.empty()) report += "\r\n";
            report += item->Value + " at position " + std::to_string(p + 1) + " (" + std::to_string(item->Points) +
                      " points)";
        }
    }
    return TPointCount{static_cast<std::int32_t>(total), Trim(report)};
}

void TSmartEngine::MakeCurrent() {
    currentCaptionChecks_.Assign(captionChecks_);
    currentURLChecks_.Assign(urlChecks_);
}

} // namespace pw
