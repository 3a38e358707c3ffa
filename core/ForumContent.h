#pragma once
// TForumContent: the forum as the server sent it (one text in the field coding), its messages,
// the marks of the messages the user has opened, and the thread list page.

#include "core/ForumItem.h"
#include "core/ThreadTree.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pw {

inline constexpr const char* kReadMarksFile = "data/readitems.frm";
inline constexpr const char* kThreadPageFile = "treedata.dat";

class TForumContent {
  public:
    // Loads the read marks from "data/readitems.frm" in the program folder when it exists.
    explicit TForumContent(std::string programFolder);
    // Saves the read marks.
    ~TForumContent();
    TForumContent(const TForumContent&) = delete;
    TForumContent& operator=(const TForumContent&) = delete;

    void SetRawData(std::string text) { RawData_ = std::move(text); }
    // Rebuilds the items from the raw text. A count or length field that is not a number
    // raises EFieldFormat, with the items read so far in place.
    void Parse();

    void ClearItems() { items_.clear(); }
    TForumItem& AddItem();
    int Count() const { return static_cast<int>(items_.size()); }
    // EDetectIE outside 0..Count-1.
    TForumItem& Items(int index) const;
    TForumItem* FindItem(std::int32_t id) const;

    const std::vector<std::int32_t>& ReadMarks() const { return ReadMarks_; }
    int IndexOfRead(std::int32_t id) const;
    bool IsRead(std::int32_t id) const { return IndexOfRead(id) >= 0; }
    void MarkRead(std::int32_t id);
    // Writes the marks (all but -1, in order, CR LF after each); a failure is ignored.
    void SaveReadMarks();

    void FillTree(TThreadTree& tree);
    void OrderThreads(TThreadTree& tree);
    // Writes the thread list page "treedata.dat" and returns its full path; a failed save raises.
    std::string BuildThreadPage(TThreadTree& tree);

    // Lets the user interface run its pending work between items and rows.
    std::function<void()> ProcessMessages;
    const std::string& ProgramFolder() const { return programFolder_; }

  private:
    void Yield() {
        if (ProcessMessages) ProcessMessages();
    }

    std::string programFolder_;
    std::vector<std::unique_ptr<TForumItem>> items_;
    std::string RawData_;
    std::vector<std::int32_t> ReadMarks_;
    std::vector<std::int32_t> savedMarks_;
};

// "&lt;" for every "<": text from users shown on a page.
std::string EscapeLessThan(const std::string& s);

} // namespace pw
