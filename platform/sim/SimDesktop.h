#pragma once
// The in-memory desktop behind the sim platform. Tests script it (windows, keys, clock,
// version, registry, processes) and read back what the program did to it (messages,
// show/move calls, sounds, started processes). The WindowSystem, System, Registry and
// MessageBus of a sim platform are thin views onto one SimDesktop; several platforms may
// share one desktop to play several processes.
//
// Behaviour worth knowing when writing tests:
// - New top-level windows go on top of the Z order; children are appended in child order.
// - isVisible follows the parent chain: a child of a hidden window is not visible.
// - A posted WM_CLOSE destroys a window (and its children) at once, unless the window is
//   hung or ignores WM_CLOSE. WM_QUIT and every other posted message is only logged
//   (an onPost handler may act on them).
// - Reading the text of a hung window with a time-out costs the time-out on the clock
//   (setHungCostsTime(false) turns that off).
// - showWindow changes visibility and placement, never the Z order; bringWindowToTop,
//   setForegroundWindow and setWindowPos without swp::NoZOrder raise a top-level window.
// - captureScreenRect paints the desktop colour, then every visible, not minimised top-level
//   window in its colour from the bottom of the Z order up; outside the screen is black.
// - Callbacks (start handler, timers, onPost) run on the calling thread without the
//   desktop's lock held, so they may use the desktop freely.
//
// Defaults: screen 1024 x 768 with a 30-pixel task bar at the bottom, Windows XP with
// "Service Pack 2", user "tester", tick count 1000000, now() 15 June 2004 at noon, posts on
// the bus delivered at once, sound/shell/font calls succeed.

#include "platform/MessageBus.h"
#include "platform/Registry.h"
#include "platform/System.h"
#include "platform/Types.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pw::platform::sim {

// Messages that the sim logs for text reads (the program itself never names them).
constexpr std::uint32_t WM_GETTEXT = 0x000D;

enum class CloseBehaviour { Close, Ignore };

// A window to create. Fields in this order for designated initialisers:
//   desktop.addWindow({.cls = "IEFrame", .text = "News - Microsoft Internet Explorer", .rect = {0, 0, 800, 600}});
struct WindowSpec {
    std::string cls{};
    std::string text{};
    TRect rect{};
    bool visible = true;
    ProcessId process = 0; // 0 for a child: the parent's process
    bool hung = false;
    CloseBehaviour onClose = CloseBehaviour::Close;
    ShowCommand showCmd = ShowCommand::ShowNormal; // ShowNormal, ShowMinimized or ShowMaximized
    unsigned placementFlags = 0;
    std::optional<std::uint32_t> colour{}; // 0xAARRGGBB; default derived from the handle
};

// A window as the desktop holds it.
struct SimWindow {
    Hwnd Handle = 0;
    Hwnd Parent = 0; // 0 for a top-level window
    std::string Class;
    std::string Text;
    TRect Rect;
    bool Visible = true; // its own flag; SimDesktop::isVisible also looks at the parents
    ProcessId Process = 0;
    bool Hung = false;
    CloseBehaviour OnClose = CloseBehaviour::Close;
    ShowCommand ShowCmd = ShowCommand::ShowNormal;
    unsigned PlacementFlags = 0;
    std::uint32_t Colour = 0;
    int Pages = 1; // the pages (tabs) it holds, 0 when not known
    std::string PageOrigin; // a page its browser names exactly (through a bridge)
    std::vector<Hwnd> Children; // in child order
    // Changed with its text or its children, or those of a window inside it.
    std::uint64_t Stamp = 0;
};

// One message the program posted, broadcast or sent (text reads) to a window.
struct LoggedMessage {
    enum class Kind { Posted, Broadcast, Sent };
    Kind How = Kind::Posted;
    Hwnd Window = 0; // 0 for a broadcast
    std::uint32_t Message = 0;
    std::uintptr_t WParam = 0;
    std::intptr_t LParam = 0;
    bool Delivered = false; // false when the window did not exist (or, for Sent, did not answer)
};

// One show / move / raise call of the program, in call order.
struct WindowCall {
    enum class Kind { Show, SetWindowPos, BringToTop, SetForeground };
    Kind What = Kind::Show;
    Hwnd Window = 0;
    ShowCommand Cmd = ShowCommand::Hide; // Show only
    std::int32_t X = 0, Y = 0, Cx = 0, Cy = 0;
    unsigned Flags = 0; // SetWindowPos only
    bool Succeeded = false;
};

// The Windows versions the program tells apart.
enum class WindowsVersion { Win95, Win98, WinME, NT351, NT4, Win2000, WinXP, DotNetServer, Unknown };

struct SimProcess {
    ProcessId Pid = 0;
    std::string CommandLine;
    std::vector<std::string> Arguments; // as given to startProgram; empty for a command line
    ShowCommand Show = ShowCommand::ShowNormal;
    bool Running = true;
    bool Terminated = false; // ended through terminateProcess
    std::uint32_t ExitCode = 0;
};

// One exchange on the message bus, in order.
struct BusLogEntry {
    enum class Kind { Send, Post };
    Kind How = Kind::Send;
    std::string Class;
    std::uint32_t Message = 0;
    std::uintptr_t WParam = 0;
    std::intptr_t LParam = 0;
    std::optional<std::intptr_t> Answer; // sends: the answer; posts: empty
    bool Reached = false;                // a listener got (or, queued, will get) it
};

enum class BusPostMode {
    Immediate, // a post goes to the listener's dispatcher (wait = false) before postMessage returns
    Queued,    // posts wait until the test calls pumpBus()
};

// The parts of a browser window that addIEWindow builds.
enum class PartState { Visible, Hidden, Missing };

struct IEWindowSpec {
    std::string caption{};
    std::string url{};
    TRect rect{0, 0, 800, 600};
    bool visible = true;
    ProcessId process = 0;
    std::string workerClass = "WorkerW";       // "WorkerA" on the 9x family
    PartState addressBar = PartState::Visible; // the ComboBoxEx32 with its ComboBox and Edit
    PartState navigateToolbar = PartState::Visible;
    PartState menuBar = PartState::Visible;
    PartState statusBar = PartState::Visible;
    bool hung = false;
};

// Handles of a window built by addIEWindow (0 for a missing part). The structure:
// IEFrame > worker > ReBarWindow32 > ToolbarWindow32 (brand), ToolbarWindow32 (navigate),
// ToolbarWindow32 (menu), ComboBoxEx32 > ComboBox > Edit (the address); IEFrame > msctls_statusbar32.
// A missing tool bar is not created, so the ones after it move up in child order.
struct IEWindow {
    Hwnd frame = 0, worker = 0, rebar = 0, brandToolbar = 0, navigateToolbar = 0, menuBar = 0;
    Hwnd comboEx = 0, combo = 0, edit = 0, statusBar = 0;
};

class SimDesktop : public std::enable_shared_from_this<SimDesktop> {
public:
    using StartHandler = std::function<bool(SimDesktop& desktop, const SimProcess& process)>;
    // Called for every delivered post before the default handling; true means handled.
    using PostHandler = std::function<bool(SimDesktop& desktop, const LoggedMessage& message)>;

    SimDesktop();
    SimDesktop(const SimDesktop&) = delete;
    SimDesktop& operator=(const SimDesktop&) = delete;

    // ---- Windows -----------------------------------------------------------------------
    Hwnd addWindow(const WindowSpec& spec);             // on top of the Z order
    Hwnd addChild(Hwnd parent, const WindowSpec& spec); // last in child order; 0 when parent is gone
    IEWindow addIEWindow(const IEWindowSpec& spec);
    void removeWindow(Hwnd w); // with its children

    bool exists(Hwnd w) const;
    std::optional<SimWindow> window(Hwnd w) const;
    std::vector<Hwnd> zOrder() const; // top-level windows, topmost first
    bool isVisible(Hwnd w) const;     // own flag and every parent's

    void setText(Hwnd w, const std::string& text);
    void setVisible(Hwnd w, bool visible);
    void setRect(Hwnd w, const TRect& r);
    void setPages(Hwnd w, int pages); // a browser window holding tabs
    void setPageOrigin(Hwnd w, const std::string& origin);
    void setHung(Hwnd w, bool hung); // the window and its children (they share a thread)
    // Whether a read from a hung window (or a send to a hung bus class) moves the clock on by
    // its time-out, as the caller would have waited. On by default.
    void setHungCostsTime(bool costs);
    void setCloseBehaviour(Hwnd w, CloseBehaviour b);
    void setPlacement(Hwnd w, ShowCommand showCmd, unsigned flags);
    void setColour(Hwnd w, std::uint32_t colour);
    std::uint32_t colourOf(Hwnd w) const;
    static std::uint32_t defaultColourFor(Hwnd w);
    void raise(Hwnd w);
    void lower(Hwnd w);

    // ---- What the program did ------------------------------------------------------------
    std::vector<LoggedMessage> messages() const;
    // Number of logged messages to w (0: broadcasts) with that number, of any kind.
    std::size_t messageCount(Hwnd w, std::uint32_t message) const;
    std::vector<WindowCall> calls() const;
    // Forgets every record: messages, calls, bus log, sounds, shell opens, fonts.
    void clearLogs();
    void onPost(PostHandler handler);

    // ---- Input and screen ----------------------------------------------------------------
    void setKeyDown(int virtualKey, bool down);
    void setCursorPos(TPoint p);
    void setForeground(Hwnd w); // test side: not logged, Z order untouched
    Hwnd foreground() const;
    void setScreenSize(TSize s);
    void setTaskbarRect(std::optional<TRect> r);
    void setDesktopColour(std::uint32_t colour);
    void setCaptureFails(bool fails);
    TImage capture(const TRect& r) const;

    // ---- Clock ---------------------------------------------------------------------------
    std::uint32_t tickCount() const;
    void setTickCount(std::uint32_t ticks); // moves the counter only; now() and timers do not jump
    // Moves the clock on: the tick count, now() and due timers (in due order).
    void advance(std::uint32_t ms);
    // Every read of the tick count by the program moves the clock on by ms afterwards
    // (for loops that wait on the tick count without sleeping). 0 by default.
    void setTickAutoAdvance(std::uint32_t ms);
    // Runs fn when the clock has moved on by ms from now (through sleep or advance).
    void after(std::uint32_t ms, std::function<void(SimDesktop&)> fn);
    double now() const;
    void setNow(double dateTime); // from here on now() moves with the clock

    // ---- System facts --------------------------------------------------------------------
    static VersionRecord versionRecordFor(WindowsVersion v, const std::string& servicePack = "");
    void setWindowsVersion(WindowsVersion v, const std::string& servicePack = "");
    void setVersionRecord(const VersionRecord& r);
    VersionRecord versionRecord() const;
    void setUserName(std::optional<std::string> name);
    void setExecutablePath(const std::string& path);
    void setWindowsDirectory(const std::string& dir);
    void setSystemDirectory(const std::string& dir);
    void setRegionalFormats(const RegionalFormats& f);
    void setVersionResource(const std::string& file, std::optional<VersionResource> res);
    // A resource holding the given items under "\StringFileInfo\<language>\<name>".
    static VersionResource makeVersionResource(const std::map<std::string, std::string>& items,
                                               const std::string& language = "041304E4");

    // ---- Sound, shell, fonts -------------------------------------------------------------
    std::vector<std::string> sounds() const;
    std::vector<std::string> shellOpens() const;
    std::vector<std::string> fonts() const;
    void setPlaySoundResult(bool ok);
    void setShellOpenResult(bool ok);
    void setAddFontResult(bool ok);

    // ---- Loadable modules ----------------------------------------------------------------
    // A module at `path` offering the given entry points; loading any other path fails.
    void setModule(const std::string& path, std::map<std::string, void*> symbols);
    void removeModule(const std::string& path);
    std::vector<std::string> moduleLoads() const;

    // ---- Processes -----------------------------------------------------------------------
    // Called by startProcess with the new process (already listed, Running); may create its
    // windows (process = the given Pid) or schedule them with after(). Returning false makes
    // the start fail (the process is then dropped). Without a handler a start succeeds and
    // creates nothing.
    void onStartProcess(StartHandler handler);
    std::vector<SimProcess> processes() const;
    std::optional<SimProcess> process(ProcessId pid) const;
    // Ends a process from outside (its windows go); false when it is not running.
    bool endProcess(ProcessId pid, std::uint32_t exitCode = 0);

    // ---- Registry ------------------------------------------------------------------------
    void setRegistryValue(RootKey root, const std::string& key, const std::string& name, const RegistryValue& v);
    std::optional<RegistryValue> registryValue(RootKey root, const std::string& key, const std::string& name) const;
    bool registryKeyExists(RootKey root, const std::string& key) const;
    void removeRegistryKey(RootKey root, const std::string& key); // with its subkeys
    // Writes, deletes and creation (openKey with create) of exactly this key then throw
    // ERegistryException("Access is denied.").
    void setRegistryWriteFails(RootKey root, const std::string& key, bool fails);

    // ---- Message bus ---------------------------------------------------------------------
    void setBusPostMode(BusPostMode mode);
    // Delivers queued posts in order; returns how many reached a listener.
    std::size_t pumpBus();
    // A hung window of the class: found, but sends get no answer (and cost their time-out).
    void setBusClassHung(const std::string& className, bool hung);
    std::vector<BusLogEntry> busLog() const;

private:
    friend class SimWindowSystem;
    friend class SimSystem;
    friend class SimRegistry;
    friend class SimMessageBus;

    struct RegKey {
        std::map<std::string, std::pair<std::string, RegistryValue>> values; // upper name -> (name, value)
    };
    struct Timer {
        std::uint64_t due = 0;
        std::uint64_t seq = 0;
        std::function<void(SimDesktop&)> fn;
    };
    struct BusEndpoint {
        std::mutex m;
        MessageBus::Dispatcher dispatcher;
    };
    struct BusListener {
        std::uint64_t id = 0;
        std::string cls;
        MessageBus::Handler handler;
        std::shared_ptr<BusEndpoint> endpoint;
    };
    struct QueuedPost {
        std::uint64_t listener = 0;
        std::uint32_t message = 0;
        std::uintptr_t wParam = 0;
        std::intptr_t lParam = 0;
    };

    SimWindow* find(Hwnd w);
    const SimWindow* find(Hwnd w) const;
    bool visibleLocked(Hwnd w) const;
    void destroyLocked(Hwnd w);
    void touchLocked(Hwnd w);
    std::uint64_t stamps_ = 0;
    void raiseLocked(Hwnd w);
    Hwnd topLevelOf(Hwnd w) const;
    void advanceLocked(std::uint32_t ms, std::unique_lock<std::recursive_mutex>& lock);
    static std::string regKeyName(RootKey root, const std::string& key);
    RegKey& createRegKeyLocked(RootKey root, const std::string& key); // with its parents

    mutable std::recursive_mutex m_;

    std::map<Hwnd, SimWindow> windows_;
    std::vector<Hwnd> z_;
    Hwnd nextHandle_ = 0x10010;
    std::vector<LoggedMessage> messages_;
    std::vector<WindowCall> calls_;
    PostHandler postHandler_;

    std::set<int> keysDown_;
    TPoint cursor_;
    Hwnd foreground_ = 0;
    TSize screen_{1024, 768};
    std::optional<TRect> taskbar_ = TRect{0, 738, 1024, 768}; // 30 pixels at the bottom
    std::uint32_t desktopColour_ = 0xFF3A6EA5;
    bool captureFails_ = false;

    std::uint32_t tick_ = 1000000;
    std::uint64_t elapsed_ = 0;
    std::uint32_t tickAutoAdvance_ = 0;
    bool hungCostsTime_ = true;
    double nowBase_ = 38153.5; // 15 June 2004, noon
    std::uint64_t nowBaseElapsed_ = 0;
    std::vector<Timer> timers_;
    std::uint64_t timerSeq_ = 0;

    VersionRecord version_;
    std::optional<std::string> userName_ = std::string("tester");
    std::string executablePath_ = "/sim/Popwarden/Popwarden";
    std::string windowsDirectory_ = "/sim/WINDOWS";
    std::string systemDirectory_ = "/sim/WINDOWS/SYSTEM32";
    RegionalFormats formats_;
    std::map<std::string, VersionResource> versionResources_;

    std::vector<std::string> sounds_, shellOpens_, fonts_, moduleLoads_;
    std::map<std::string, std::map<std::string, void*>> modules_;
    bool playSoundResult_ = true, shellOpenResult_ = true, addFontResult_ = true;

    StartHandler startHandler_;
    std::vector<SimProcess> processes_;
    ProcessId nextPid_ = 1000;

    std::map<std::string, RegKey> registry_; // "HKCU\\UPPER\\PATH" -> key
    std::set<std::string> registryWriteFails_;

    BusPostMode busPostMode_ = BusPostMode::Immediate;
    std::vector<BusListener> busListeners_;
    std::uint64_t nextListenerId_ = 1;
    std::vector<QueuedPost> busQueue_;
    std::set<std::string> busHung_; // upper-cased class names
    std::vector<BusLogEntry> busLog_;
};

} // namespace pw::platform::sim
