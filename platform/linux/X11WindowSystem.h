#pragma once
// The desktop's windows on an X server (Xlib).
//
// Window handles are X window ids. Top-level windows are the client windows (the ones
// carrying WM_STATE) below a reparenting window manager's frames, or the root's children
// themselves. Class name is the class part of WM_CLASS, text is _NET_WM_NAME or WM_NAME,
// the hung test is the window manager's _NET_WM_PING. Close, quit and size messages
// reach the browser stand-in as WM_DELETE_WINDOW and ClientMessages of our own atoms.
// A window is visible when it and its parents up to the top-level are mapped; a
// minimised (iconic) top-level still counts as visible, as a minimised window does for
// the program. Window rectangles are those of the client window itself, without the
// manager's frame, so that a rectangle read can be given back to setWindowPos.
//
// The backend owns its own Display connection and must be used from one thread only
// (the UI thread). X errors on that connection (windows that vanished between two
// calls) are turned into "no such window" results, never into a crash.

#include "platform/WindowSystem.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

struct _XDisplay;

namespace pw::platform {

class X11WindowSystem : public WindowSystem {
  public:
    // nullptr with `error` set when the display cannot be opened. displayName nullptr: $DISPLAY.
    static std::unique_ptr<X11WindowSystem> create(const char* displayName, std::string& error);
    ~X11WindowSystem() override;
    X11WindowSystem(const X11WindowSystem&) = delete;
    X11WindowSystem& operator=(const X11WindowSystem&) = delete;

    std::vector<Hwnd> topLevelWindows() override;
    bool isWindow(Hwnd w) override;
    std::string className(Hwnd w) override;
    std::string windowText(Hwnd w) override;
    std::optional<std::string> timedWindowText(Hwnd w, std::uint32_t timeoutMs) override;
    std::vector<std::optional<std::string>> timedWindowTexts(const std::vector<Hwnd>& ws,
                                                             std::uint32_t timeoutMs) override;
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

  private:
    struct Atoms;
    using XWindow = unsigned long;
    using XAtom = unsigned long;

    explicit X11WindowSystem(_XDisplay* dpy);

    // Helpers return false/0/empty when the window is gone.
    bool exists(XWindow w);
    bool validHandle(Hwnd w) const;
    XWindow clientBelow(XWindow frame);
    // knownParents: trust the parent links seen since the last enumeration.
    XWindow topLevelOf(XWindow w, bool reparenting, bool knownParents = false);
    XWindow parentOf(XWindow w, bool known);
    std::vector<XAtom> atomList(XWindow w, XAtom property);
    std::vector<long> cardinals(XWindow w, XAtom property, XAtom type);
    bool hasProtocol(XWindow w, XAtom protocol);
    long wmState(XWindow w);
    bool windowManagerRunning();
    bool sendClientMessage(XWindow w, XAtom type, long l0, long l1, long l2, long l3, long l4, bool toRoot);
    void changeNetWmState(XWindow w, bool add, XAtom a1, XAtom a2);
    bool isTopLevel(XWindow w);
    bool netSupported(XAtom a);
    bool withdraw(XWindow w);
    std::optional<std::string> readText(XWindow w);

    _XDisplay* dpy_;
    int screen_ = 0;
    XWindow root_ = 0;
    std::unique_ptr<Atoms> atoms_;
    long pingSerial_ = 1;
    // Parent links seen by the last enumeration and by the child lists read since: the
    // address windows of a refresh are found through children(), so finding their top-level
    // for the hung test needs no further round trips.
    std::unordered_map<XWindow, XWindow> knownParents_;
};

// The factory the platform uses: nullptr with `error` set when no display opens.
std::unique_ptr<WindowSystem> createX11WindowSystem(std::string& error);

} // namespace pw::platform
