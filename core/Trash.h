#pragma once
// The windows killed in this run, kept in memory so the user can restore them.

#include "base/DateTime.h"
#include "platform/Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pw {

namespace platform {
class WindowSystem;
class System;
} // namespace platform

class Notices;
class TSettings;

namespace trash_engine {
constexpr std::uint8_t BlacklistCaption = 0; // also CTRL+ALT auto kills
constexpr std::uint8_t BlacklistURL = 1;
constexpr std::uint8_t Smart = 2;
constexpr std::uint8_t Manual = 3;
} // namespace trash_engine

// "Blacklist caption", "Blacklist url", "Smart", "Manual"; "" for another number.
std::string TrashEngineName(std::uint8_t engine);

struct TTrashItem {
    std::string Caption;
    std::string URL;
    TDateTime KillTime = 0;
    std::uint8_t Engine = trash_engine::Manual;
    std::string Detail;
    bool NoChrome = false; // no visible address bar when it was killed
    TRect WindowRect;
    // A real browser's window: the browser's name, the command that opens an address in a
    // new window of it and the options that reach the process that owned the window (its
    // profile); all empty for the stand-in's windows.
    std::string Browser;
    std::string BrowserCommand;
    std::vector<std::string> BrowserInstance;
    // The window, and why it was not closed ("" when it was asked to close): a window holding
    // other pages (tabs) too is left open, since closing it would close them all.
    Hwnd Window = 0;
    std::string Note;
};

// The note of a kill that left its window open: `pages` the window holds, 0 when not known.
std::string NotClosedNote(int pages);
// What the trash shows of a kill: its detail, after the note when it left its window open.
std::string TrashDetail(const TTrashItem& item);

class TTrashItems {
  public:
    // Kills are counted in the settings' BlacklistsKills and SmartEngineKills; `settings` is
    // not owned and may be null (nothing is counted).
    TTrashItems(platform::WindowSystem& windows, platform::System& system, TSettings* settings);
    ~TTrashItems();
    TTrashItems(const TTrashItems&) = delete;
    TTrashItems& operator=(const TTrashItems&) = delete;

    // Reads NoChrome, WindowRect and the pages the window holds from the live window and counts
    // the kill; a window that will not be closed for it (other pages in it) gets its note
    // instead, and the first such note of the run a notice.
    TTrashItem& Add(Hwnd window, std::string caption, std::string url, std::uint8_t engine, TDateTime time,
                    std::string detail);
    int Count() const { return static_cast<int>(Items_.size()); }
    // Throws EDetectIE outside 0..Count-1.
    TTrashItem& Items(int index);
    const TTrashItem& Items(int index) const;
    void Delete(int index);
    void Clear();

    // Not owned; may be null (no notice).
    void SetNotices(Notices* notices) { Notices_ = notices; }

  private:
    platform::WindowSystem& Windows_;
    Notices* Notices_ = nullptr;
    bool ToldNotClosed_ = false;
    platform::System& System_;
    TSettings* Settings_;
    std::vector<std::unique_ptr<TTrashItem>> Items_;
};

} // namespace pw
