#pragma once
// The desktop's windows as the program sees them: enumeration, texts, child windows,
// messages, showing and moving, input state and screen capture.

#include "platform/Types.h"
#include "platform/WatchedBrowser.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pw::platform {

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Top-level windows in Z order, topmost first; hidden (unmapped) ones included.
    virtual std::vector<Hwnd> topLevelWindows() = 0;
    virtual bool isWindow(Hwnd w) = 0;

    // Class name and text of a window; empty when the window is gone.
    virtual std::string className(Hwnd w) = 0;
    virtual std::string windowText(Hwnd w) = 0;

    // Text read with the hung test: nullopt when the window does not exist or does not
    // answer within timeoutMs. The returned text excludes any terminating zero.
    virtual std::optional<std::string> timedWindowText(Hwnd w, std::uint32_t timeoutMs) = 0;
    // The same for many windows at once; a backend may ask them all before waiting.
    virtual std::vector<std::optional<std::string>> timedWindowTexts(const std::vector<Hwnd>& ws,
                                                                     std::uint32_t timeoutMs);
    // The same for a scan that comes back every second: a window that answered within the
    // last maxAgesMs[i] and whose text has not changed since may be answered for without
    // asking it again and waiting; once that time is up it is asked in the background, and
    // one that has left that question unanswered for timeoutMs counts as hung. So a window
    // whose answer matters now gets a short age, one nobody looks at a long one.
    virtual std::vector<std::optional<std::string>> recentWindowTexts(const std::vector<Hwnd>& ws,
                                                                      std::uint32_t timeoutMs,
                                                                      const std::vector<std::uint32_t>& maxAgesMs);

    // Direct children in child order.
    virtual std::vector<Hwnd> children(Hwnd parent) = 0;
    // First child of parent after `after` (0: from the start) whose class equals cls
    // without regard to case; 0 when there is none.
    virtual Hwnd findChild(Hwnd parent, std::string_view cls, Hwnd after = 0);
    // Owning process, 0 when unknown.
    virtual ProcessId processOf(Hwnd w) = 0;

    virtual bool isVisible(Hwnd w) = 0;
    virtual std::optional<TRect> windowRect(Hwnd w) = 0;
    virtual std::optional<TWindowPlacement> placement(Hwnd w) = 0;

    // Posted messages (WM_CLOSE, WM_QUIT, WM_SIZE, WM_FONTCHANGE); false when the window is gone.
    virtual bool postMessage(Hwnd w, std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) = 0;
    // WM_FONTCHANGE and the like to every top-level window.
    virtual void broadcastMessage(std::uint32_t message) = 0;

    virtual bool showWindow(Hwnd w, ShowCommand cmd) = 0;
    virtual bool setWindowPos(Hwnd w, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy, unsigned flags) = 0;
    virtual bool bringWindowToTop(Hwnd w) = 0;
    virtual bool setForegroundWindow(Hwnd w) = 0;
    virtual Hwnd foregroundWindow() = 0;

    // Key state by virtual-key code: true while the key is down.
    virtual bool isKeyDown(int virtualKey) = 0;
    // The modifier keys held at the user's click or key press that opened a window, when the
    // backend was told them (the browser bridge); nullopt: what counts is the keyboard now.
    struct OpeningKeys {
        bool Ctrl = false, Alt = false;
    };
    virtual std::optional<OpeningKeys> openingKeys(Hwnd) { return std::nullopt; }
    virtual TPoint cursorPos() = 0;
    // Primary screen size and the task bar (panel) rectangle, if the desktop has one.
    virtual TSize screenSize() = 0;
    virtual std::optional<TRect> taskbarRect() = 0;

    // A copy of what the screen shows in the rectangle (empty image when it cannot be read).
    virtual TImage captureScreenRect(const TRect& r) = 0;

    // For a backend that hears of changes from the desktop: a descriptor that becomes
    // readable when it may have news (-1: none, the caller has to ask), and whether a window
    // appeared, was renamed or had its address changed since the last call. Both are cheap.
    virtual int changeDescriptor() { return -1; }
    virtual bool takeChanges() { return false; }
    // A number that stays the same while nothing a listing reads of top-level window `w` (its
    // caption, class and those of the windows inside it, their nesting) has changed; 0 when the
    // backend cannot tell, and the caller reads it all again. Read it before reading the parts.
    virtual std::uint64_t contentStamp(Hwnd) { return 0; }

    // Real browsers whose top-level windows a backend presents as browser windows, with the
    // stand-in's class and address-bar children (a backend without them ignores the list).
    virtual void setWatchedBrowsers(const std::vector<TWatchedBrowser>&) {}
    // The name of the watched real browser a top-level window belongs to; "" for every other window.
    virtual std::string realBrowserOf(Hwnd) { return {}; }
    // The options the real browser's process was started with that a new window must be
    // opened with to reach that same process (its profile); empty for every other window.
    virtual std::vector<std::string> realBrowserInstanceArguments(Hwnd) { return {}; }
    // Names of watched browsers found running without accessibility (their addresses cannot be
    // read until they restart); each process is reported once.
    virtual std::vector<std::string> takeUnreadableBrowsers() { return {}; }
    // The pages (tabs) a top-level window holds: 1 for a window that is one page, as every
    // window but a real browser's is; 0 when not known. Closing a window closes all of them.
    virtual int pageCount(Hwnd) { return 1; }

    // Pages a backend can reopen itself (through the browser bridge): where the page was (its
    // browser, window, window type and place) as a text only the backend reads, "" for any other
    // window; and the reopening, true when the browser was asked to.
    virtual std::string pageOrigin(Hwnd) { return {}; }
    virtual bool reopenPage(const std::string& /*origin*/, const std::string& /*url*/) { return false; }
    // The scan has judged every page it was shown: a backend that holds new pages' first loads
    // lets those it was not asked to close go on.
    virtual void pagesJudged() {}

    // How the program sees each watched browser that is running: through its bridge (pages),
    // from outside (windows, addresses over the accessibility bus), or as windows alone (the
    // browser keeps its accessibility off). Browsers not running are not named.
    enum class BrowserLink { Windows, Accessibility, Bridge };
    virtual std::map<std::string, BrowserLink> browserLinks() { return {}; }
};

} // namespace pw::platform
