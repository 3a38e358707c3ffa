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
//
// What it has read of a window (children, class, text, WM_STATE, protocols) it keeps until
// the X server reports a change: it watches every window it has read (structure, children
// and properties), so a desktop where nothing happens costs no requests. The connection's
// descriptor is the change descriptor; takeChanges() reads the reports and tells whether a
// window appeared or was renamed.
//
// The cursor position is asked of the server only after the pointer was moved by a device
// (an XInput 2.1 raw motion report, selected on the root for one report at a time), so an
// idle pointer costs no round trip; a pointer warped by a program does not count as moved.
// Without XInput 2.1 every call asks.

#include "platform/WindowSystem.h"
#include "platform/linux/browsers/BrowserWindowPorts.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct _XDisplay;
union _XEvent;

namespace pw::platform {

class X11WindowSystem : public WindowSystem, public BrowserClientFacts {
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
    std::vector<std::optional<std::string>> recentWindowTexts(const std::vector<Hwnd>& ws, std::uint32_t timeoutMs,
                                                              const std::vector<std::uint32_t>& maxAgesMs) override;
    std::vector<Hwnd> children(Hwnd parent) override;
    Hwnd findChild(Hwnd parent, std::string_view cls, Hwnd after = 0) override;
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

    // What the real-browser layer needs beside the window model: the instance part of
    // WM_CLASS, whether a window manager manages the window (WM_STATE), and a close that only
    // asks (WM_DELETE_WINDOW; false when the window lacks the protocol or is gone).
    std::string instanceName(Hwnd w) override;
    bool isManagedClient(Hwnd w) override;
    bool askToClose(Hwnd w) override;

  private:
    struct Atoms;
    using XWindow = unsigned long;
    using XAtom = unsigned long;

    struct Node;
    struct PingState;

    explicit X11WindowSystem(_XDisplay* dpy);

    // Brings the cache up to date with the reports the server has sent (drain: those read in
    // the last moment; drainAll: reads the socket).
    void drain();
    void drainAll();
    void handleEvent(const ::_XEvent& ev);
    // Asks for (or stops) the report of the next pointer motion on the root.
    void selectRawMotion(bool on);
    // The cache entry of a window, watched from now on.
    Node& watch(XWindow w);
    Node* known(XWindow w);
    void forget(XWindow w);
    // The window's entry with the parts read; nullptr when the window is gone.
    Node* read(XWindow w, unsigned parts);
    // Cached reads; nullptr/empty/nullopt when the window is gone.
    const std::vector<XWindow>* kidsOf(XWindow w);
    std::string classOf(XWindow w);
    std::optional<std::string> textOf(XWindow w);
    long wmStateOf(XWindow w);
    bool hasProtocol(XWindow w, XAtom protocol);
    // Parts of a window's cache entry.
    enum Part : unsigned {
        kKids = 1,
        kClass = 2,
        kText = 4,
        kState = 8, // WM_STATE and WM_PROTOCOLS
        kAttrs = 16, // override-redirect and whether it is mapped
        kGeometry = 32,
        kNetState = 64, // _NET_WM_STATE (maximised, hidden)
    };
    static unsigned missingParts(const Node& n, unsigned parts);
    // Reads what the windows of one level lack, all requests before the first reply.
    void prefetch(const std::vector<XWindow>& ws, unsigned parts);
    // The top-level windows, read from the cache and the server; the warm-up of what a refresh
    // reads next comes with it.
    std::vector<Hwnd> findTopLevelWindows();
    // The window and its parents up to the root (not included); empty when the chain breaks.
    std::vector<XWindow> chainOf(XWindow w);
    void sendPing(XWindow top, PingState& p);
    // Waits until every awaited ping has its answer or its time is up.
    void awaitPings(const std::vector<XWindow>& tops, std::uint32_t timeoutMs);

    // Helpers return false/0/empty when the window is gone.
    bool exists(XWindow w);
    bool validHandle(Hwnd w) const;
    XWindow topLevelOf(XWindow w, bool reparenting);
    XWindow parentOf(XWindow w);
    std::vector<XAtom> atomList(XWindow w, XAtom property);
    std::vector<long> cardinals(XWindow w, XAtom property, XAtom type);
    bool windowManagerRunning();
    // wait false: sent without waiting for the server (a post); true only means it was sent.
    bool sendClientMessage(XWindow w, XAtom type, long l0, long l1, long l2, long l3, long l4, bool toRoot,
                           bool wait = true);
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
    std::unordered_map<XWindow, Node> nodes_;
    std::unordered_map<XWindow, PingState> pings_; // by top-level window
    int reparenting_ = -1;                         // -1: not known
    bool changes_ = false;
    std::chrono::steady_clock::time_point lastRead_{};
    // How long the answers to a batch of background pings are given to come back together.
    static constexpr int kAnswerSettleMs = 3;
    std::optional<std::chrono::steady_clock::time_point> backgroundPingsSent_;
    // Bumped by every report that may change which windows are top-level or their order.
    std::uint64_t generation_ = 0;
    std::uint64_t stamps_ = 0; // the last content stamp given out
    void touch(XWindow w);     // a new stamp for it and the windows it is inside
    void touchTree(XWindow w); // and for every window inside it
    std::uint64_t reads_ = 0;      // requests sent for what the cache lacked
    // The last list of top-level windows while it holds: it was made from the cache alone,
    // and no report has come since.
    std::vector<Hwnd> topLevels_;
    std::optional<std::uint64_t> topLevelsGeneration_;
    // The top-level window each window asked about is in, while the generation holds.
    std::unordered_map<XWindow, XWindow> topOf_;
    std::uint64_t topOfGeneration_ = 0;
    bool topOfReparenting_ = false;
    XWindow findTopLevelOf(XWindow w, bool reparenting);
    // The client each frame was found to hold (0: none), by the frame's stamp then.
    std::unordered_map<XWindow, std::pair<std::uint64_t, XWindow>> frameClients_;
    int xiOpcode_ = -1;          // XInputExtension's major opcode; -1: no XInput 2.1
    bool rawMotionSelected_ = false;
    bool pointerMoved_ = true;   // since the position was last asked
    TPoint lastCursor_{};
};

// Called once when an X connection of ours breaks, before Xlib ends the process: the place to
// save what must not be lost. nullptr gives Xlib's own handling back.
void SetDisplayLostHandler(void (*handler)());

// The factory the platform uses: nullptr with `error` set when no display opens.
std::unique_ptr<WindowSystem> createX11WindowSystem(std::string& error);

} // namespace pw::platform
