#include "platform/linux/bridge/BridgedBrowser.h"

#include <iterator>

namespace pw::platform::bridge {

namespace {

bool SameForTheProgram(const TBridgeTab& a, const TBridgeTab& b) {
    return a.Url == b.Url && a.Title == b.Title && a.WindowId == b.WindowId && a.Active == b.Active;
}

bool SameForTheProgram(const TBridgeWindow& a, const TBridgeWindow& b) {
    return a.Type == b.Type && a.Bounds == b.Bounds && a.State == b.State && a.Focused == b.Focused;
}

} // namespace

const TBridgeWindow* TBridgedBrowser::WindowOf(const TBridgeTab& tab) const {
    auto it = Windows_.find(tab.WindowId);
    return it == Windows_.end() ? nullptr : &it->second;
}

bool TBridgedBrowser::Apply(const TBridgeEvent& e) {
    switch (e.What) {
    case TBridgeEvent::Kind::Hello:
        Kind_ = e.Browser;
        Product_ = e.Product;
        return false;
    case TBridgeEvent::Kind::Reset: {
        // Until the new state is complete the browser counts as not bridged: its windows are
        // read from outside again meanwhile.
        const bool had = !Tabs_.empty();
        Windows_.clear();
        Tabs_.clear();
        Synced_ = false;
        return had;
    }
    case TBridgeEvent::Kind::Synced:
        Synced_ = true;
        return true;
    case TBridgeEvent::Kind::Window: {
        auto [it, added] = Windows_.try_emplace(e.Window.Id, e.Window);
        if (added) return true;
        const bool changed = !SameForTheProgram(it->second, e.Window);
        it->second = e.Window;
        return changed;
    }
    case TBridgeEvent::Kind::WindowRemoved: {
        bool changed = Windows_.erase(e.Id) > 0;
        for (auto it = Tabs_.begin(); it != Tabs_.end();)
            if (it->second.WindowId == e.Id) {
                it = Tabs_.erase(it);
                changed = true;
            } else {
                it = std::next(it);
            }
        return changed;
    }
    case TBridgeEvent::Kind::Tab: {
        TBridgeTab tab = e.Tab;
        // A window selects one tab: the extension may report only the tab that became active.
        bool othersChanged = false;
        if (tab.Active)
            for (auto& [id, other] : Tabs_)
                if (id != tab.Id && other.WindowId == tab.WindowId && other.Active) {
                    other.Active = false;
                    othersChanged = true;
                }
        auto [it, added] = Tabs_.try_emplace(tab.Id, tab);
        if (added) {
            // A tab of a window not reported yet: its window comes with the next message.
            return true;
        }
        // What a later message leaves out of the gesture, the first one told.
        if (!tab.GestureCtrl) tab.GestureCtrl = it->second.GestureCtrl;
        if (!tab.GestureAlt) tab.GestureAlt = it->second.GestureAlt;
        if (!tab.SourceTabId) tab.SourceTabId = it->second.SourceTabId;
        if (!tab.OpenerTabId) tab.OpenerTabId = it->second.OpenerTabId;
        const bool changed = othersChanged || !SameForTheProgram(it->second, tab);
        it->second = std::move(tab);
        return changed;
    }
    case TBridgeEvent::Kind::TabRemoved:
        return Tabs_.erase(e.Id) > 0;
    default:
        return false;
    }
}

} // namespace pw::platform::bridge
