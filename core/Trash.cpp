#include "core/Trash.h"

#include "base/Exceptions.h"
#include "base/Saturating.h"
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

TTrashItems::TTrashItems(platform::WindowSystem& windows, platform::System& system, TSettings* settings)
    : Windows_(windows), System_(system), Settings_(settings) {}

TTrashItems::~TTrashItems() {
    Clear();
}

TTrashItem& TTrashItems::Add(Hwnd window, std::string caption, std::string url, std::uint8_t engine, TDateTime time,
                             std::string detail) {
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
    if (!item->Browser.empty() && Settings_)
        if (const auto* b = platform::FindWatchedBrowserByName(Settings_->WatchedBrowsers(), item->Browser))
            item->BrowserCommand = b->Command;

    if (Settings_) {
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
    Items_.erase(Items_.begin() + index);
}

void TTrashItems::Clear() {
    Items_.clear();
}

} // namespace pw
