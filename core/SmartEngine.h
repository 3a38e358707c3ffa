#pragma once
// The smart engine's two point lists (words looked for in captions and in URLs), their file
// and the counting of a text's points against one list.
//
// File "SmartEngine.ini", version 2.0 (written and read):
//   [General]  Version=2.0
//   [Captions] Caption N, Points N, WholeWord N for N = 0.., then ItemCount
//   [URLs]     URL N, Points N, WholeWord N for N = 0.., then ItemCount
// Version 1.0 (no Version key or "1.0"; read only): "word=points" lines in both sections.

#include "core/SmartCheck.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pw {

struct TPointCount {
    std::int32_t Points = 0;
    // One line per hit, joined by CR LF, no trailing line break.
    std::string Report;
};

class TSmartEngine {
  public:
    // Creates the file's folder (with missing parents) and loads the file.
    explicit TSmartEngine(std::string fileName);
    TSmartEngine(const TSmartEngine&) = delete;
    TSmartEngine& operator=(const TSmartEngine&) = delete;

    TSmartChecks& CaptionChecks() { return captionChecks_; }
    const TSmartChecks& CaptionChecks() const { return captionChecks_; }
    TSmartChecks& URLChecks() { return urlChecks_; }
    const TSmartChecks& URLChecks() const { return urlChecks_; }
    const std::string& FileName() const { return fileName_; }

    // Appends the items of the file to both lists (never clears them). A missing or malformed
    // file adds nothing or what it can; a file too large to read throws EFileTooLarge and is
    // left as it is. A version 1.0 file of the engine's own is
    // rewritten in version 2.0 with everything the engine then holds.
    void Load();
    // Writes both lists in version 2.0 key by key into the file; keys it does not write (items
    // of an earlier, longer list) stay. Throws EFileError when the file cannot be written.
    void Save();
    // Save / Load with another file name in place of the own one for the duration of the call.
    // LoadFrom appends to the items already held and leaves the other file as it is.
    void SaveAs(const std::string& fileName);
    void LoadFrom(const std::string& fileName);

    // Points of `text` against `list`: every occurrence of every item at every position, in
    // position order and, at one position, in list order.
    static TPointCount CountPoints(std::string_view text, const TSmartChecks& list);

    // Makes the lists as they are now the ones that window scoring counts against; the window
    // list calls it at each refresh, so edits count from the next refresh on.
    void MakeCurrent();
    const TSmartChecks& CurrentCaptionChecks() const { return currentCaptionChecks_; }
    const TSmartChecks& CurrentURLChecks() const { return currentURLChecks_; }

  private:
    void LoadFile(bool convertOldVersion);

    std::string fileName_;
    TSmartChecks captionChecks_;
    TSmartChecks urlChecks_;
    TSmartChecks currentCaptionChecks_;
    TSmartChecks currentURLChecks_;
};

} // namespace pw
