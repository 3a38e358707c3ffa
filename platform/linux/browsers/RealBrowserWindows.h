#pragma once
// Real browsers (Chromium, Firefox) presented as the program's browser windows.
//
// A decorator over the desktop's window system. A managed top-level window whose WM_CLASS
// names a watched browser is reported with the stand-in's frame class "IEFrame" and made-up
// children in the shape the program reads a browser by: WorkerW → ReBarWindow32 → three
// ToolbarWindow32 and ComboBoxEx32 → ComboBox → Edit, and msctls_statusbar32. The Edit's
// text is the address of the page the window shows, read over the accessibility bus; a window
// whose address field is read-only (a pop-up) has its bars hidden, as the stand-in hides an
// absent address bar. A window whose field was not read keeps them: nothing is known of it.
// The browsers' unmapped leader windows are never listed, nor is a new window before its
// address has been read (or kFirstReadGraceMs have passed).
//
// What the program sees of a window (caption, address, pages) comes from one read of its
// accessibility frame, paired with the window by title (and, where titles repeat, by place;
// once paired, a window keeps its frame):
// a window whose title has changed since shows the last read for kRereadGraceMs while it is
// read again, then its new caption with its address and pages unknown. Never another
// window's address, never the caption of one page with the address of another.
//
// A window holding more than one page (tab), or whose pages are not known, is never closed:
// closing it would close the user's other pages with it.
//
// Made-up handles carry bit 62, which no X window id reaches. A real browser window is only
// ever asked to close (WM_DELETE_WINDOW): never destroyed, never killed, whatever the caller
// posts. Everything else passes to the window system below unchanged.

#include "platform/WindowSystem.h"
#include "platform/linux/browsers/BrowserShape.h"
#include "platform/linux/browsers/BrowserWindowPorts.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

namespace pw::platform {

class RealBrowserWindows : public WindowSystem {
  public:
    using Part = shape::Part;
    static constexpr Hwnd kPartBit = Hwnd(1) << 62;
    // How long a new window's address may stay unread before it is listed without one.
    static constexpr std::int64_t kFirstReadGraceMs = 2000;
    // How long a process may stay off the accessibility bus before it counts as unreadable
    // (Firefox joins a moment after accessibility is switched on).
    static constexpr std::int64_t kUnreadableAfterMs = 3000;
    static constexpr std::int64_t kRequestIntervalMs = 500;
    // How long a window whose title changed shows its last read while it is read again.
    static constexpr std::int64_t kRereadGraceMs = 1000;
    // How long the frame of a window that went stays its own: the accessibility bus may show
    // it for a moment after the window is gone, and a new window of its title and place
    // would take it (and its address) for its own.
    static constexpr std::int64_t kGoneFrameMs = 5000;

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
    std::uint64_t contentStamp(Hwnd w) override;
    void setWatchedBrowsers(const std::vector<TWatchedBrowser>& browsers) override;
    std::string realBrowserOf(Hwnd w) override;
    std::vector<std::string> realBrowserInstanceArguments(Hwnd w) override;
    std::vector<std::string> takeUnreadableBrowsers() override;
    int pageCount(Hwnd w) override;
    std::map<std::string, BrowserLink> browserLinks() override;

    // Processes whose windows another source reports (the browser bridge): their windows are
    // neither read nor listed here.
    void setSkippedProcesses(std::set<ProcessId> pids) { skipped_ = std::move(pids); }

  private:
    struct Tracked {
        std::size_t Browser = 0; // index in browsers_
        ProcessId Pid = 0;
        std::int64_t FirstSeenMs = 0;
        std::string Caption;          // the window's title now
        std::int64_t CaptionSinceMs = 0;
        std::string FrameId;               // its frame, once told from every other
        std::optional<TBrowserFrame> Read; // the last read of its frame that was paired with it
        std::string ReadCaption;           // the window's title then
        bool Listed = false;               // shown to the program
        bool Bars = true;                  // its address field is editable, or nothing is known of it
    };
    // What the program sees of a tracked window now.
    struct View {
        std::string Caption;
        std::string Address; // "" when not known
        int Pages = 0;       // 0 when not known
    };

    // The tracked entry of a real browser's top-level window, nullptr for any other handle.
    Tracked* tracked(Hwnd top);
    // A watched browser's index for the window, -1 for any other window.
    int browserIndex(Hwnd w);
    void pairFrames(const std::vector<Hwnd>& windows, ProcessId pid);
    View view(const Tracked& t) const;
    void requestFrames(const std::vector<ProcessId>& pids, bool now);
    bool watchDescriptor(int fd);
    // Adds the reader's descriptor to the scan's once the reader has one.
    void watchFrameAnswers();
    // The title without the browser's suffix: an accessibility name may or may not carry it.
    std::string titleOf(const std::string& caption, const Tracked& t) const;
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
    // Which watched browser each other window was found to be of (-1: none), by its content stamp.
    struct Kind {
        std::uint64_t Stamp = 0;
        int Index = -1;
    };
    std::unordered_map<Hwnd, Kind> kinds_;
    std::unordered_map<ProcessId, std::vector<TBrowserFrame>> lastAnswers_;
    // Frames of windows that went, by process: frame id and when its window went.
    std::unordered_map<ProcessId, std::unordered_map<std::string, std::int64_t>> goneFrames_;
    std::unordered_map<ProcessId, std::int64_t> offBusSince_;
    std::set<ProcessId> reportedUnreadable_;
    std::set<ProcessId> skipped_;
    std::vector<std::string> unreadable_;
    std::int64_t lastRequestMs_ = -1;
    int epollFd_ = -1;
    bool framesWatched_ = false;
};

} // namespace pw::platform
