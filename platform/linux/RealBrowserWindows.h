#pragma once
// Real browsers (Chromium, Firefox) presented as the program's browser windows.
//
// A decorator over the desktop's window system. A managed top-level window whose WM_CLASS
// names a watched browser is reported with the stand-in's frame class "IEFrame" and made-up
// children in the shape the program reads a browser by: WorkerW → ReBarWindow32 → three
// ToolbarWindow32 and ComboBoxEx32 → ComboBox → Edit, and msctls_statusbar32. The Edit's
// text is the address read over the accessibility bus; a window whose address field is
// read-only (a pop-up) has its bars hidden, as the stand-in hides an absent address bar. A
// window whose field was not read in time keeps them: nothing is known of it. The browsers' unmapped leader windows are never listed, nor is a new
// window before its address has been read (or kFirstReadGraceMs have passed).
//
// Pairing: per process (_NET_WM_PID), the accessibility frames come in creation order and X
// window ids grow with creation, so the n-th window by id is the n-th frame. When the counts
// differ, frames are matched to windows in that order by title.
//
// Made-up handles carry bit 62, which no X window id reaches. A real browser window is only
// ever asked to close (WM_DELETE_WINDOW): never destroyed, never killed, whatever the caller
// posts. Everything else passes to the window system below unchanged.

#include "platform/WindowSystem.h"
#include "platform/linux/BrowserWindowPorts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <unordered_map>

namespace pw::platform {

class RealBrowserWindows : public WindowSystem {
  public:
    enum class Part : unsigned { Worker = 1, Rebar, Links, Navigate, Menu, ComboEx, Combo, Edit, Status };
    static constexpr Hwnd kPartBit = Hwnd(1) << 62;
    // How long a new window's address may stay unread before it is listed without one.
    static constexpr std::int64_t kFirstReadGraceMs = 2000;
    // How long a process may stay off the accessibility bus before it counts as unreadable
    // (Firefox joins a moment after accessibility is switched on).
    static constexpr std::int64_t kUnreadableAfterMs = 3000;
    static constexpr std::int64_t kRequestIntervalMs = 500;

    static Hwnd partHandle(Hwnd top, Part part) { return kPartBit | (top << 4) | static_cast<Hwnd>(part); }
    static bool isPart(Hwnd w) { return (w & kPartBit) != 0; }

    // `facts` usually is `inner` itself; it must outlive this object. `nowMs` is a monotonic
    // clock (tests pass their own).
    RealBrowserWindows(std::unique_ptr<WindowSystem> inner, BrowserClientFacts& facts,
                       std::unique_ptr<BrowserFrameSource> frames, std::function<std::int64_t()> nowMs = {});
    ~RealBrowserWindows() override;
    RealBrowserWindows(const RealBrowserWindows&) = delete;
    RealBrowserWindows& operator=(const RealBrowserWindows&) = delete;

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
    TPoint cursorPos() override;
    TSize screenSize() override;
    std::optional<TRect> taskbarRect() override;
    TImage captureScreenRect(const TRect& r) override;
    int changeDescriptor() override;
    bool takeChanges() override;
    void setWatchedBrowsers(const std::vector<TWatchedBrowser>& browsers) override;
    std::string realBrowserOf(Hwnd w) override;
    std::vector<std::string> realBrowserInstanceArguments(Hwnd w) override;
    std::vector<std::string> takeUnreadableBrowsers() override;

  private:
    struct Tracked {
        std::size_t Browser = 0; // index in browsers_
        ProcessId Pid = 0;
        std::int64_t FirstSeenMs = 0;
        std::string Address;
        bool AddressRead = false; // an address (or its absence) has been read at least once
        bool Bars = false;        // the address field is editable: a window with its bars
    };

    // The tracked entry of a real browser's top-level window, nullptr for any other handle.
    Tracked* tracked(Hwnd top);
    // A watched browser's index for the window, -1 for any other window.
    int browserIndex(Hwnd w);
    void pairFrames(const std::vector<Hwnd>& byId, ProcessId pid);
    void requestFrames(const std::vector<ProcessId>& pids, bool now);
    bool watchDescriptor(int fd);
    // Adds the reader's descriptor to the scan's once the reader has one.
    void watchFrameAnswers();
    std::string titleOf(Hwnd top, const Tracked& t);
    // The Edit's text: nullopt while the address of a new window has not been read yet.
    std::optional<std::string> addressText(Tracked& t);
    bool partVisible(Hwnd w);
    // Synthetic parts answered from their browser window; real ones from below. maxAgesMs
    // nullptr: every window is asked (the timed read).
    std::vector<std::optional<std::string>> texts(const std::vector<Hwnd>& ws, std::uint32_t timeoutMs,
                                                  const std::vector<std::uint32_t>* maxAgesMs);

    std::unique_ptr<WindowSystem> inner_;
    BrowserClientFacts& facts_;
    std::unique_ptr<BrowserFrameSource> frames_;
    std::function<std::int64_t()> nowMs_;
    std::vector<TWatchedBrowser> browsers_;
    std::unordered_map<Hwnd, Tracked> windows_;
    std::unordered_map<ProcessId, std::vector<TBrowserFrame>> lastAnswers_;
    std::unordered_map<ProcessId, std::int64_t> offBusSince_;
    std::set<ProcessId> reportedUnreadable_;
    std::vector<std::string> unreadable_;
    std::int64_t lastRequestMs_ = -1;
    int epollFd_ = -1;
    bool framesWatched_ = false;
};

// The X11 window system with the real browsers' windows over it; nullptr with `error` set
// when no display opens. Its reader starts, and switches accessibility on for the session, at
// the first scan after the application object exists.
std::unique_ptr<WindowSystem> createRealBrowserX11WindowSystem(std::string& error);

} // namespace pw::platform
