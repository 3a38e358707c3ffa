#pragma once
// A caption or URL list (blacklist or exclusion list) backed by its own file, and the four
// lists the program keeps.

#include "base/SafeFile.h"
#include "core/BlexItem.h"
#include "core/ListIndex.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pw {
class TLineReader;
}

namespace pw {

class TBLEXItems {
  public:
    TBLEXItems(std::string fileName, std::string name);
    // Saves unless Destroy has run or the list has no file; a failing save cannot leave a
    // destructor, so call Destroy where the failure must be seen.
    ~TBLEXItems();
    TBLEXItems(const TBLEXItems&) = delete;
    TBLEXItems& operator=(const TBLEXItems&) = delete;

    // Save (a failure propagates), then free every item.
    void Destroy();

    // Appended at the end; duplicates are the caller's business.
    TBlexItem& Add(std::string caption, std::int32_t detections, TDateTime registered, bool enabled, bool uploaded);
    // Throws EDetectIE outside 0..Count-1.
    void Delete(int index);
    void Clear();
    TBlexItem& Items(int index);
    const TBlexItem& Items(int index) const;
    int Count() const { return static_cast<int>(Items_.size()); }

    // What an item whose date cannot be read is registered at: the time of loading.
    void SetClock(std::function<TDateTime()> now) { Clock_ = std::move(now); }

    // Reads FileName by position (see the file format); never fails visibly. An item is kept
    // whatever its date says; only an empty caption drops it.
    void Load(bool keepExisting);
    // The same, reading only the lines of the section named after the list (the combined
    // file of the four lists); an absent section adds nothing.
    void LoadSection(bool keepExisting);
    // Reads as much of FileName (with `section`, of the list's section in it) as kMaxFileBytes
    // allows, whole items only; false when the file (or the section) holds more than that.
    bool LoadStart(bool section, std::uint64_t maxBytes = kMaxFileBytes);
    // Keeps Save from writing the list's present file, which was not read whole (an export to
    // another file still writes); `why` tells the user which file and why.
    void HoldFile(std::string why);
    bool Held() const { return Held_; }
    const std::string& HeldReason() const { return HeldReason_; }

    // Writes the whole file anew, crash-safely; throws EFileError when it cannot. Does nothing
    // while the file is held.
    void Save();
    // The size of the file Save would write, and what one more item at position `index` adds.
    std::size_t FileBytes() const;
    static std::size_t ItemFileBytes(std::size_t index, const TBlexItem& item);
    static std::size_t ItemFileBytes(std::size_t index, std::string_view caption, TDateTime registered,
                                     std::int32_t detections);
    void SaveAs(const std::string& fileName);
    void LoadFrom(const std::string& fileName, bool keepExisting);

    const std::string& Name() const { return Name_; }
    const std::string& FileName() const { return FileName_; }
    void SetFileName(std::string fileName) { FileName_ = std::move(fileName); }

    // The file's text as Save writes it.
    std::string FileText() const;
    // After the path macros changed.
    void ForgetPatterns() const;

    // Rises with every change of the list or its items that Save would write.
    std::uint64_t Edits() const { return Edits_; }

    // Index of the first enabled item matching the prepared text, or -1 (see TListIndex);
    // the index is rebuilt after any change to the list or its items.
    int MatchEnabled(std::string_view preparedText) const;

  private:
    // Items from the reader's next lines, after the "Count=" line; with `toSection`, up to the
    // next section line (then true).
    bool LoadLines(TLineReader& reader, bool toSection);
    // True when the list's section ended at the next section line.
    bool LoadBytes(std::string_view bytes, bool section);

    std::string FileName_;
    std::string Name_;
    std::function<TDateTime()> Clock_;
    std::vector<std::unique_ptr<TBlexItem>> Items_;
    bool Destroyed_ = false;
    bool Held_ = false;
    std::string HeldFile_;
    std::string HeldReason_;
    std::uint64_t Changes_ = 0;
    std::uint64_t Edits_ = 0;
    mutable std::uint64_t IndexedChanges_ = 0;
    mutable std::unique_ptr<TListIndex> Index_;
};

// "[dd-mm-yyyy][hh:nn]", the time the list and trash views show.
std::string FormatListTime(TDateTime dt);

// The four lists, in the order the program creates them.
struct TBlexLists {
    std::unique_ptr<TBLEXItems> CaptionBlacklist;
    std::unique_ptr<TBLEXItems> URLBlacklist;
    std::unique_ptr<TBLEXItems> CaptionExclusionlist;
    std::unique_ptr<TBLEXItems> URLExclusionlist;
};

// Creates the four lists of the per-user data folder, each from its own file when that exists;
// a list without its file is seeded from its section of the combined "BLEXLists.ini", which is
// deleted once every seeded list has reached its own file. `now` dates items whose date
// cannot be read. A file that cannot be read whole (larger than kMaxFileBytes, or failing) costs
// its own list alone: that list takes what it could read and holds the file (Held, HeldReason),
// the others load as usual. Every list is made, whatever its file holds.
TBlexLists CreateBlexLists(const std::string& dataFolder, const std::function<TDateTime()>& now = {});

} // namespace pw
