#pragma once
// What one browser's extension has said about its windows and tabs, kept between its messages.
// Plain data and the rules that apply a message to it: no sockets, no JSON (the connection
// reads those), so the rules are tested apart.

#include "platform/Types.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace pw::platform::bridge {

struct TBridgeWindow {
    std::int64_t Id = 0;
    std::string Type = "normal"; // normal, popup, app, devtools, panel
    TRect Bounds;
    std::string State = "normal"; // normal, minimized, maximized, fullscreen
    bool Incognito = false;
    bool Focused = false;
};

struct TBridgeTab {
    std::int64_t Id = 0;
    std::int64_t WindowId = 0;
    std::int64_t Index = 0;
    std::string Url;
    std::string Title;
    bool Active = false;
    bool Loading = false;
    std::optional<std::int64_t> OpenerTabId, SourceTabId;
    std::string OpenedBy = "unknown"; // script, link, user, unknown
    std::optional<bool> GestureCtrl, GestureAlt;
};

// The parts of a message that change the state, read from its JSON by the connection.
struct TBridgeEvent {
    enum class Kind { Hello, Reset, Synced, Window, WindowRemoved, Tab, TabRemoved, Result, Held, Other };
    Kind What = Kind::Other;
    TBridgeWindow Window;
    TBridgeTab Tab;
    std::int64_t Id = 0; // the removed window's or tab's, the held tab's
    std::string Browser, Product; // hello
};

class TBridgedBrowser {
  public:
    // Applies one event; true when what the program sees of the pages changed (a page came,
    // went, or changed its address, title or window; a window moved or changed its state).
    bool Apply(const TBridgeEvent& e);

    // The whole state arrived (reset ... synced) and nothing has reset it since.
    bool Synced() const { return Synced_; }
    const std::string& Kind() const { return Kind_; } // chromium, firefox
    const std::string& Product() const { return Product_; }
    const std::map<std::int64_t, TBridgeWindow>& Windows() const { return Windows_; }
    const std::map<std::int64_t, TBridgeTab>& Tabs() const { return Tabs_; }
    const TBridgeWindow* WindowOf(const TBridgeTab& tab) const;

  private:
    bool Synced_ = false;
    std::string Kind_, Product_;
    std::map<std::int64_t, TBridgeWindow> Windows_;
    std::map<std::int64_t, TBridgeTab> Tabs_;
};

} // namespace pw::platform::bridge
