#pragma once
// Real browsers' pages as the program's browser windows, through the browser bridge.
//
// A decorator over the desktop's window system. Each browser whose extension is connected (its
// native messaging host on the stream "PopwardenBridge" of the program's bus) has every tab
// reported as a window of its own, in the stand-in's shape (shape::Part): caption = the tab's
// title and the browser's suffix, address = the tab's (the pending one while it loads), place =
// its window's, bars = none for a pop-up window, all for any other. A close of such a "window"
// closes that tab alone (the browser closes the window with its last tab); hiding and showing it
// minimise and restore its window; bringing it forward focuses its window and selects the tab.
//
// Once a bridged browser has sent its whole state, the windows of its process are no longer
// read from outside (`skipProcesses`), so no page is listed twice. Everything else passes to the
// window system below unchanged.
//
// UI thread only: the connections are read and written, never blocking, in takeChanges and
// topLevelWindows; the change descriptor wakes the scan for them.

#include "platform/WindowSystem.h"
#include "platform/linux/bridge/BridgedBrowser.h"
#include "platform/linux/browsers/BrowserShape.h"
#include "platform/linux/bus/UnixMessageBus.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace pw::platform {

class BridgeBrowserWindows : public WindowSystem {
  public:
    static constexpr Hwnd kPageBit = Hwnd(1) << 61;
    // A held first load goes on after this whatever happens (the extension's own limit).
    static constexpr std::int64_t kHoldMs = 300;
    // What waits to be written to one host before it counts as stuck and is let go.
    static constexpr std::size_t kMaxPendingBytes = 4u << 20;

    struct Options {
        // The browser process a host's connection belongs to: the peer's parent process.
        std::function<ProcessId(int fd)> browserOf;
        // Told which browser processes are bridged (their windows are not to be read from outside).
        std::function<void(const std::set<ProcessId>&)> skipProcesses;
    };

    // `bus` may be null (no bridge: everything passes through). A stream name already taken
    // (another instance) leaves the bridge off; `problem()` says why.
    BridgeBrowserWindows(std::unique_ptr<WindowSystem> inner, UnixMessageBus* bus, Options options);
    ~BridgeBrowserWindows() override;
    BridgeBrowserWindows(const BridgeBrowserWindows&) = delete;
    BridgeBrowserWindows& operator=(const BridgeBrowserWindows&) = delete;

    const std::string& problem() const { return problem_; }
    static bool isPage(Hwnd w) { return (w & kPageBit) != 0; }

    std::vector<Hwnd> topLevelWindows() override;
    bool isWindow(Hwnd w) override;
    std::string className(Hwnd w) override;
    std::string windowText(Hwnd w) override;
    std::optional<std::string> timedWindowText(Hwnd w, std::uint32_t timeoutMs) override;
    std::vector<std::optional<std::string>> timedWindowTexts(const std::vector<Hwnd>& ws,
                                                             std::uint32_t timeoutMs) override;
    std::vector<std::optional<std::string>> recentWindowTexts(const std::vector<Hwnd>& ws, std::uint32_t timeoutMs,
                                                              const std::vector<std::uint32_t>& maxAgesMs) override;
    std::vector<Hwnd> children(Hwnd parent) override;
    ProcessId processOf(Hwnd w) override;
    bool isVisible(Hwnd w) override;
    std::optional<TRect> windowRect(Hwnd w) override;
    std::optional<TWindowPlacement> placement(Hwnd w) override;
    bool postMessage(Hwnd w, std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) override;
    void broadcastMessage(std::uint32_t message) override;
    bool showWindow(Hwnd w, ShowCommand cmd) override;
    bool setWindowPos(Hwnd w, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                      unsigned flags) override;
    bool bringWindowToTop(Hwnd w) override;
    bool setForegroundWindow(Hwnd w) override;
    Hwnd foregroundWindow() override;
    bool isKeyDown(int virtualKey) override;
    std::optional<OpeningKeys> openingKeys(Hwnd w) override;
    TPoint cursorPos() override;
    TSize screenSize() override;
    std::optional<TRect> taskbarRect() override;
    TImage captureScreenRect(const TRect& r) override;
    int changeDescriptor() override;
    bool takeChanges() override;
    std::uint64_t contentStamp(Hwnd w) override;
    void setWatchedBrowsers(const std::vector<TWatchedBrowser>& browsers) override;
    std::string realBrowserOf(Hwnd w) override;
    std::vector<std::string> realBrowserInstanceArguments(Hwnd w) override;
    std::vector<std::string> takeUnreadableBrowsers() override;
    int pageCount(Hwnd w) override;
    std::string pageOrigin(Hwnd w) override;
    bool reopenPage(const std::string& origin, const std::string& url) override;
    void pagesJudged() override;
    std::map<std::string, BrowserLink> browserLinks() override;

  private:
    struct Connection;
    using Part = shape::Part;
    struct PageRef {
        Connection* Browser = nullptr;
        const bridge::TBridgeTab* Tab = nullptr;
        const bridge::TBridgeWindow* Window = nullptr; // null while its window is not reported
        std::optional<Part> Of;                         // a part of the page's frame
    };

    Hwnd pageHandle(const Connection& c, std::int64_t tabId, std::optional<Part> part = std::nullopt) const;
    PageRef page(Hwnd w);
    // The watched browser a connection's pages belong to, nullptr when it is not watched.
    const TWatchedBrowser* watchedOf(const Connection& c) const;
    bool barsOf(const PageRef& p) const;

    // Takes new connections, reads what came, writes what waits; true when pages changed.
    bool pump();
    void accept();
    // False when the host has gone or broke the wire.
    bool read(Connection& c, bool& changed);
    bool handle(Connection& c, const std::string& json);
    void send(Connection& c, const std::string& json);
    void flush(Connection& c);
    void drop(Connection& c);
    void watch(int fd, bool add);
    void tellSkipped();
    std::int64_t command(Connection& c, nlohmann::json m); // numbers the command

    std::unique_ptr<WindowSystem> inner_;
    Options options_;
    std::unique_ptr<UnixMessageBus::StreamListener> listener_;
    std::string problem_;
    std::vector<TWatchedBrowser> browsers_;
    std::vector<std::unique_ptr<Connection>> connections_;
    std::set<ProcessId> skipped_;
    std::uint16_t nextSerial_ = 1;
    std::int64_t nextCommand_ = 1;
    int epollFd_ = -1;
};

} // namespace pw::platform
