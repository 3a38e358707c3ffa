#include "core/BlexItems.h"

#include "base/Exceptions.h"
#include "base/KeyValue.h"
#include "base/SafeFile.h"
#include "base/TextUtil.h"

#include <array>
#include <cmath>
#include <filesystem>
#include <vector>
#include <utility>

namespace pw {

TBLEXItems::TBLEXItems(std::string fileName, std::string name)
    : FileName_(std::move(fileName)), Name_(std::move(name)) {}

TBLEXItems::~TBLEXItems() {
    if (Destroyed_ || FileName_.empty()) return;
    try {
        Save();
    } catch (...) {
        // Nothing can be reported from here; Destroy is the call that reports.
    }
}

void TBLEXItems::Destroy() {
    Save();
    Clear();
    Destroyed_ = true;
}

TBlexItem& TBLEXItems::Add(std::string caption, std::int32_t detections, TDateTime registered, bool enabled,
                           bool uploaded) {
    Items_.push_back(std::make_unique<TBlexItem>(std::move(caption), detections, registered, enabled, uploaded));
    Items_.back()->AttachChangeCount(&Changes_, &Edits_);
    ++Changes_;
    ++Edits_;
    return *Items_.back();
}

void TBLEXItems::Delete(int index) {
    if (index < 0 || index >= Count()) throw EDetectIE(index);
    Items_.erase(Items_.begin() + index);
    ++Changes_;
    ++Edits_;
}

void TBLEXItems::Clear() {
    Items_.clear();
    ++Changes_;
    ++Edits_;
}

TBlexItem& TBLEXItems::Items(int index) {
    if (index < 0 || index >= Count()) throw EDetectIE(index);
    return *Items_[static_cast<std::size_t>(index)];
}

const TBlexItem& TBLEXItems::Items(int index) const {
    if (index < 0 || index >= Count()) throw EDetectIE(index);
    return *Items_[static_cast<std::size_t>(index)];
}

static bool IsSectionLine(std::string_view line) {
    const std::string t = Trim(line);
    return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

// Groups of five lines after the "Count=" line, taken by position; the keys are not looked at
// and the count is not trusted. An unfinished group at the end is dropped. True when a
// section line ended the list (with `toSection`).
bool TBLEXItems::LoadLines(TLineReader& reader, bool toSection) {
    std::string_view line;
    if (!reader.Next(line)) return false;
    if (toSection && IsSectionLine(line)) return true;
    for (;;) {
        std::array<std::string_view, 5> group;
        for (auto& l : group) {
            if (!reader.Next(l)) return false;
            if (toSection && IsSectionLine(l)) return true;
        }
        std::string caption = ParseKeyValueStr(group[0]).Value;
        if (caption.empty()) continue;
        // A date written under another locale or by hand must not cost the item.
        TDateTime registered = ReadStoredDateTime(ParseKeyValueStr(group[1]).Value).value_or(0.0);
        if (std::nearbyint(registered) == 0.0) registered = Clock_ ? Clock_() : 0.0;
        const std::int32_t detections = ParseKeyValue(group[2]).Value;
        const bool enabled = ParseKeyValue(group[3]).Value != 0;
        const bool uploaded = ParseKeyValue(group[4]).Value != 0;
        Add(std::move(caption), detections, registered, enabled, uploaded);
    }
}

bool TBLEXItems::LoadBytes(std::string_view bytes, bool section) {
    TLineReader reader(bytes);
    if (!section) {
        std::string_view header;
        return reader.Next(header) && LoadLines(reader, false);
    }
    const std::string header = "[" + Name_ + "]";
    for (std::string_view line; reader.Next(line);)
        if (SameText(Trim(line), header)) return LoadLines(reader, true);
    return false;
}

void TBLEXItems::Load(bool keepExisting) {
    if (!keepExisting) Clear();
    const auto bytes = ReadFileBytes(FileName_);
    if (bytes) LoadBytes(*bytes, false);
}

void TBLEXItems::LoadSection(bool keepExisting) {
    if (!keepExisting) Clear();
    const auto bytes = ReadFileBytes(FileName_);
    if (bytes) LoadBytes(*bytes, true);
}

bool TBLEXItems::LoadStart(bool section, std::uint64_t maxBytes) {
    Clear();
    const auto start = ReadFileStart(FileName_, maxBytes);
    if (!start) return true;
    std::string_view bytes = start->Bytes;
    // The last line may be cut anywhere; the group it belongs to is dropped with it.
    if (!start->Whole) bytes = bytes.substr(0, bytes.rfind('\n') + 1);
    // A section that ended before the cut was read whole.
    const bool sectionEnded = LoadBytes(bytes, section);
    return start->Whole || sectionEnded;
}

void TBLEXItems::HoldFile(std::string why) {
    Held_ = true;
    HeldFile_ = FileName_;
    HeldReason_ = std::move(why);
}

// A line break inside a caption would shift every later item of the file by a line.
static std::string OneLine(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

std::string TBLEXItems::FileText() const {
    std::vector<std::string> lines;
    lines.reserve(2 + Items_.size() * 5);
    lines.push_back("[" + Name_ + "]");
    lines.push_back("Count=" + IntToStr(Count()));
    for (std::size_t i = 0; i < Items_.size(); ++i) {
        const TBlexItem& item = *Items_[i];
        const std::string n = IntToStr(static_cast<std::int64_t>(i));
        lines.push_back("Caption " + n + "=" + OneLine(item.Caption()));
        lines.push_back("Registred " + n + "=" + FormatStoredDateTime(item.Registered()));
        lines.push_back("Detections " + n + "=" + IntToStr(item.Detections()));
        lines.push_back("Enabled " + n + "=" + (item.Enabled() ? "1" : "0"));
        lines.push_back("Uploaded " + n + "=" + (item.Uploaded() ? "1" : "0"));
    }
    return JoinLinesCRLF(lines);
}

void TBLEXItems::Save() {
    // What was not read of a held file is still in it: writing would lose it.
    if (Held_ && FileName_ == HeldFile_) return;
    WriteFileAtomic(FileName_, FileText());
}

std::size_t TBLEXItems::ItemFileBytes(std::size_t index, std::string_view caption, TDateTime registered,
                                      std::int32_t detections) {
    const std::size_t n = IntToStr(static_cast<std::int64_t>(index)).size();
    // "Caption n=", "Registred n=", "Detections n=", "Enabled n=0", "Uploaded n=0", each with CR LF.
    return (8 + n + 1 + caption.size() + 2) + (10 + n + 1 + FormatStoredDateTime(registered).size() + 2) +
           (11 + n + 1 + IntToStr(detections).size() + 2) + (8 + n + 2 + 2) + (9 + n + 2 + 2);
}

std::size_t TBLEXItems::ItemFileBytes(std::size_t index, const TBlexItem& item) {
    return ItemFileBytes(index, item.Caption(), item.Registered(), item.Detections());
}

std::size_t TBLEXItems::FileBytes() const {
    std::size_t bytes = Name_.size() + 4 + 6 + IntToStr(Count()).size() + 2;
    for (std::size_t i = 0; i < Items_.size(); ++i)
        bytes += ItemFileBytes(i, *Items_[i]);
    return bytes;
}

namespace {
// Puts another file name in place for one call and restores the own one, also on failure.
class FileNameSwap {
  public:
    FileNameSwap(std::string& slot, const std::string& other) : Slot_(slot), Saved_(std::exchange(slot, other)) {}
    ~FileNameSwap() { Slot_ = std::move(Saved_); }
    FileNameSwap(const FileNameSwap&) = delete;
    FileNameSwap& operator=(const FileNameSwap&) = delete;

  private:
    std::string& Slot_;
    std::string Saved_;
};
} // namespace

void TBLEXItems::SaveAs(const std::string& fileName) {
    FileNameSwap swap(FileName_, fileName);
    Save();
}

void TBLEXItems::LoadFrom(const std::string& fileName, bool keepExisting) {
    FileNameSwap swap(FileName_, fileName);
    Load(keepExisting);
}

void TBLEXItems::ForgetPatterns() const {
    for (const auto& item : Items_)
        item->ForgetPattern();
}

int TBLEXItems::MatchEnabled(std::string_view preparedText) const {
    if (!Index_ || IndexedChanges_ != Changes_) {
        Index_ = std::make_unique<TListIndex>(*this);
        IndexedChanges_ = Changes_;
    }
    return Index_->Match(preparedText);
}

std::string FormatListTime(TDateTime dt) {
    return FormatDateTime("[dd-mm-yyyy][hh:nn]", dt);
}

namespace {

std::string TooLargeText(const std::string& file, const TBLEXItems& list) {
    return "Popwarden could not read all of \"" + file + "\" (the " + list.Name() + "): the file is larger than " +
           IntToStr(static_cast<std::int64_t>(kMaxFileBytes >> 20)) +
           " MB. The other lists are loaded as usual. Of this list Popwarden took the first " +
           IntToStr(list.Count()) +
           " items and leaves the file untouched, so changes to this list are not saved until the file is "
           "smaller.";
}

std::string UnreadableText(const std::string& file, const TBLEXItems& list, std::string why) {
    if (why.empty() || why.back() != '.') why += '.';
    return "Popwarden could not read \"" + file + "\" (the " + list.Name() + "): " + why +
           " The other lists are loaded as usual. The file is left untouched, so changes to this list are not "
           "saved.";
}

} // namespace

TBlexLists CreateBlexLists(const std::string& dataFolder, const std::function<TDateTime()>& now) {
    namespace fs = std::filesystem;
    const fs::path folder(dataFolder);
    struct Spec {
        std::unique_ptr<TBLEXItems> TBlexLists::*Slot;
        const char* Name;
        const char* File;
    };
    static const Spec specs[] = {
        {&TBlexLists::CaptionBlacklist, "Caption Blacklist", "BlackCaptions.ini"},
        {&TBlexLists::URLBlacklist, "URL Blacklist", "BlackURLs.ini"},
        {&TBlexLists::CaptionExclusionlist, "Caption Exclusionlist", "ExclCaptions.ini"},
        {&TBlexLists::URLExclusionlist, "URLs Exclusionlist", "ExclURLs.ini"},
    };

    // Every list exists before any file is read: the scan needs all four, whatever a file holds.
    TBlexLists lists;
    for (const Spec& s : specs) {
        lists.*s.Slot = std::make_unique<TBLEXItems>((folder / s.File).string(), s.Name);
        (lists.*s.Slot)->SetClock(now);
    }
    std::error_code ec;
    const fs::path combined = folder / "BLEXLists.ini";
    std::vector<TBLEXItems*> seeded;
    bool seedKept = false; // a seed not read whole must stay for the next start
    for (const Spec& s : specs) {
        const fs::path own = folder / s.File;
        TBLEXItems& list = *(lists.*s.Slot);
        const bool fromSeed = !fs::is_regular_file(own, ec);
        const std::string source = fromSeed ? combined.string() : own.string();
        try {
            list.SetFileName(source);
            const bool whole = list.LoadStart(fromSeed);
            list.SetFileName(own.string());
            if (!whole) list.HoldFile(TooLargeText(source, list));
        } catch (const std::exception& e) {
            list.Clear();
            list.SetFileName(own.string());
            list.HoldFile(UnreadableText(source, list, e.what()));
        }
        if (fromSeed) {
            seeded.push_back(&list);
            seedKept = seedKept || list.Held();
        }
    }
    if (seeded.empty()) return lists;
    // The combined file goes only once every list it seeded has reached its own file, so a
    // crash before that cannot lose a list; "BlackCaptions.ini" is written last.
    try {
        for (auto it = seeded.rbegin(); it != seeded.rend(); ++it)
            (*it)->Save();
    } catch (const Exception&) {
        return lists;
    }
    if (!seedKept) fs::remove(combined, ec);
    return lists;
}

} // namespace pw
