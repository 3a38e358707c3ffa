#pragma once
// The browser windows open now, listed again once per scan tick; what survives a refresh is
// carried by window handle (Age) and by caption and URL (Unchanged; a killed page passes its
// caption and URL on to no other). What a window is (its caption, kind and address window) is
// read again only when the window system says it changed.

#include "core/WindowInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pw {

class TSmartEngine;

// Handles of windows reopened by a restore; the next refresh that sees one marks it
// restored and takes it out. Main thread only.
std::vector<Hwnd>& RestoredWindows();
// Real browsers (by name) a restore has asked for a new window: the next new window of such a
// browser that a refresh or a preview sees counts as reopened (a real browser shows it at once,
// before the restore can find it). A refresh takes the name out. Main thread only.
std::vector<std::string>& PendingBrowserRestores();

class TIEList {
  public:
    TIEList(platform::WindowSystem& windows, platform::System& system);
    ~TIEList();
    TIEList(const TIEList&) = delete;
    TIEList& operator=(const TIEList&) = delete;

    const std::string& CaptionCheck() const { return CaptionCheck_; }
    void SetCaptionCheck(std::string check);
    // The caption parts of the real browsers the window system presents as browser frames
    // (" - Chromium"): a frame whose caption ends with one is a browser window, and the part is
    // cut from its caption as the caption check is from the stand-in's.
    const std::vector<std::string>& BrowserSuffixes() const { return BrowserSuffixes_; }
    void SetBrowserSuffixes(std::vector<std::string> suffixes);

    // Not owned; each refresh makes its point lists the current ones for scoring.
    TSmartEngine* SmartEngine() const { return SmartEngine_; }
    void SetSmartEngine(TSmartEngine* engine) { SmartEngine_ = engine; }

    int Count() const { return static_cast<int>(Entries_.size()); }
    // Throws EDetectIE outside 0..Count-1.
    TWindowInfo& Items(int index);
    const TWindowInfo& Items(int index) const;
    // The entry of a window in the current refresh, nullptr when it is not listed.
    TWindowInfo* FindByHandle(Hwnd handle);

    // mustAnswer(age the entry will have) tells whether a window's hung state decides or shows
    // something this refresh: those are asked every refresh, the others every kQuietAnswerMs.
    // Without it every window is asked.
    void Refresh(const std::function<bool(std::int32_t age)>& mustAnswer = {});
    // The entries the next Refresh would make if it ran now (ages, marks and Unchanged
    // included), without touching the list or the register of restored windows. With
    // changedOnly, only those of windows that are new or changed since the last listing
    // (and of every window the window system cannot tell about).
    std::vector<std::unique_ptr<TWindowInfo>> Preview(bool changedOnly = false);
    void Clear();

  private:
    std::vector<std::unique_ptr<TWindowInfo>> Build(bool takeRestored,
                                                    const std::function<bool(std::int32_t age)>& mustAnswer,
                                                    bool changedOnly = false);
    // The suffix a real browser's frame carries in its caption; nullptr for other windows.
    const std::string* RealBrowserSuffix(const std::string& caption, Hwnd w);

    platform::WindowSystem& Windows_;
    platform::System& System_;
    std::string CaptionCheck_{kDefaultCaptionCheck};
    std::vector<std::string> BrowserSuffixes_;
    TSmartEngine* SmartEngine_ = nullptr;
    std::vector<std::unique_ptr<TWindowInfo>> Entries_;
    // What the last listing read of each top-level window, by the window system's content stamp.
    struct Listed {
        std::uint64_t Stamp = 0;
        bool Browser = false;
        std::string Caption;
        std::uint8_t Kind = 0;
        std::string Check;
        Hwnd Address = 0;
        std::uint64_t Seen = 0; // the listing that saw it last
    };
    std::unordered_map<Hwnd, Listed> Listed_;
    std::uint64_t Listings_ = 0;
    // Pages asked to close while listed: a look-alike that comes after one is judged for itself.
    std::unordered_set<Hwnd> KilledWindows_;
    std::unordered_set<Hwnd> KilledSoFar() const;
};

} // namespace pw
