/*
 * Turns a found window into a trash entry read from the live window. Add asks for the page count
 * first, and that picks the path: exactly one page leaves Note empty and may raise a kill counter
 * in the settings, while another count fills Note and can show a notice. Repeated findings of a
 * window left open update a recent entry instead of adding one.
 */
#include "core/Trash.h"

#include "base/Exceptions.h"
#include "base/Saturating.h"
#include "core/NoticesPort.h"
#include "core/Settings.h"
#include "core/WindowInfo.h"
#include "platform/WindowSystem.h"
#include "system/Win32Calls.h"

#include <utility>

namespace pw {

std::string TrashEngineName(std::uint8_t engine) {
    switch (engine) {
    case trash_engine::BlacklistCaption:
        return "Blacklist caption";
    case trash_engine::BlacklistURL:
        return "Blacklist url";
    case trash_engine::Smart:
        return "Smart";
    case trash_engine::Manual:
        return "Manual";
    default:
        return {};
    }
}

std::string NotClosedNote(int pages) {
    // Zero or less means the count is not known. Otherwise the page itself is taken off: 3 pages
    // give "2 other tabs", 2 give "1 other tab".
    if (pages <= 0) return "not closed: the tabs of this window could not be counted";
    const int others = pages - 1;
    return "not closed: " + std::to_string(others) + (others == 1 ? " other tab" : " other tabs") + " in this window";
}

std::string TrashDetail(const TTrashItem& item) {
    if (item.Note.empty()) return item.Detail;
    return "This window was " + item.Note + ".\r\n\r\n" + item.Detail;
}

namespace {

const char* const kNotClosedTitle = "Tab left open";
const char* const kNotClosedText =
    "Popwarden found a page to kill in a browser window that holds other tabs too (or whose tabs it could not "
    "count), and left the window open: closing it would have closed the other tabs as well. Close that tab "
    "yourself; the trash list shows which page it was.";

} // namespace

TTrashItems::TTrashItems(platform::WindowSystem& windows, platform::System& system, TSettings* settings)
    : Windows_(windows), System_(system), Settings_(settings) {}

TTrashItems::~TTrashItems() {
    Clear();
}

TTrashItem& TTrashItems::Add(Hwnd window, std::string caption, std::string url, std::uint8_t engine, TDateTime time,
                             std::string detail) {
    const int pages = Windows_.pageCount(window);
    // The same page of a window left open, judged again (once its address was read, say): one
    // entry. Looked for among the latest only: the same findings come within a few ticks.
    constexpr std::size_t kRecent = 16;
    // With 20 items i runs from 20 down to 5, so indexes 19 to 4 are compared. Adding kRecent to
    // i, rather than subtracting it from the size, avoids unsigned wraparound in a list shorter
    // than 16.
    for (std::size_t i = Items_.size(); pages != 1 && i > 0 && i + kRecent > Items_.size(); --i) {
        TTrashItem& seen = *Items_[i - 1];
        // An entry whose address was unknown matches a later finding with an address, but one with
        // a known address does not match a later unknown.
        if (seen.Note.empty() || seen.Window != window || seen.Caption != caption || seen.Engine != engine ||
            (seen.URL != url && seen.URL != kUrlUnknown))
            continue;
        seen.URL = std::move(url);
        seen.Detail = std::move(detail);
        // The tab count may have changed since, so the note is written anew. KillTime and
        // WindowRect stay those of the first finding, and no counter moves.
        seen.Note = NotClosedNote(pages);
        return seen;
    }
    auto item = std::make_unique<TTrashItem>();
    int hidden = 0;
    for (Hwnd w : AddressBarChain(Windows_, window, IsWinNT(System_)))
        if (w == 0 || !Windows_.isVisible(w)) ++hidden;
    item->NoChrome = hidden >= 3;
    item->Caption = std::move(caption);
    item->URL = std::move(url);
    item->Engine = engine;
    item->Detail = std::move(detail);
    item->KillTime = time;
    item->WindowRect = Windows_.windowRect(window).value_or(TRect{});
    item->Browser = Windows_.realBrowserOf(window);
    // Read now: the process is gone once its last window is.
    if (!item->Browser.empty()) item->BrowserInstance = Windows_.realBrowserInstanceArguments(window);
    // BrowserCommand stays empty without settings or when the name is not among the watched
    // browsers.
    if (!item->Browser.empty() && Settings_)
        if (const auto* b = platform::FindWatchedBrowserByName(Settings_->WatchedBrowsers(), item->Browser))
            item->BrowserCommand = b->Command;

    item->Window = window;
    if (pages != 1) {
        item->Note = NotClosedNote(pages);
        // Without Notices_ the flag is not touched, so the one notice is still due once a receiver
        // is set.
        if (Notices_ && !std::exchange(ToldNotClosed_, true))
            Notices_->ShowNotice(kNotClosedTitle, kNotClosedText, NoticeIcon::Warning, false);
    } else if (Settings_) {
        // Manual kills raise neither counter.
        if (engine == trash_engine::BlacklistCaption || engine == trash_engine::BlacklistURL)
            Settings_->SetBlacklistsKills(PlusOneSaturated(Settings_->BlacklistsKills()));
        else if (engine == trash_engine::Smart)
            Settings_->SetSmartEngineKills(PlusOneSaturated(Settings_->SmartEngineKills()));
    }
    Items_.push_back(std::move(item));
    return *Items_.back();
}

TTrashItem& TTrashItems::Items(int index) {
    if (index < 0 || index >= Count()) throw EDetectIE(index);
    return *Items_[static_cast<std::size_t>(index)];
}

const TTrashItem& TTrashItems::Items(int index) const {
    if (index < 0 || index >= Count()) throw EDetectIE(index);
    return *Items_[static_cast<std::size_t>(index)];
}

void TTrashItems::Delete(int index) {
    if (index < 0 || index >= Count()) throw EDetectIE(index);
    // Later items move down one index, so delete several from the highest index down.
    Items_.erase(Items_.begin() + index);
}

void TTrashItems::Clear() {
    Items_.clear();
}

} // namespace pw
