/*
 * Presents the tabs that browsers report over a local stream as windows of their own, listed ahead
 * of those of inner_. pump() takes new connections, reads framed JSON messages and applies them to
 * the connection's state; page() turns a handle back into a tab of that state, and the methods
 * answer from it without asking the browser. Commands go the other way through send() and flush().
 * Handles that are not pages go to inner_. Nothing here locks, so calls must not overlap, and a
 * PageRef must not be kept across a pump().
 */
#include "platform/linux/bridge/BridgeBrowserWindows.h"

#include "platform/linux/bridge/BridgeWire.h"

#include "base/TextUtil.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pw::platform {

using nlohmann::json;
using bridge::TBridgeEvent;
using bridge::TBridgeTab;
using bridge::TBridgeWindow;

namespace {

// Read from one host per pump at most: a flood from a broken extension must not stop the scan.
constexpr std::size_t kMaxReadPerPump = 4u << 20;
constexpr const char* kStreamName = "PopwardenBridge";

// The parent of a process, from /proc: a host's browser.
ProcessId ParentOf(ProcessId pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const auto close = stat.rfind(')');
    // Searching from the end skips parentheses inside the name: "12 (web (x)) S 34 ..." leaves " S
    // 34 ...", so the parent is 34. A process that is gone gives an empty text and ends here with
    // 0.
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    ProcessId ppid = 0;
    rest >> state >> ppid;
    return ppid;
}

// The peer of the socket is the host process, so its parent is taken for the browser. 0 means
// unknown; foregroundWindow() and tellSkipped() pass over such a connection.
ProcessId BrowserOfPeer(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.pid <= 0) return 0;
    return ParentOf(ProcessId(cred.pid));
}

// A value of the wrong type counts as missing: "12" in quotes or 12.5 gives the fallback, so a
// malformed message cannot throw here.
std::int64_t Int(const json& j, const char* key, std::int64_t otherwise = 0) {
    auto it = j.find(key);
    return it != j.end() && it->is_number_integer() ? it->get<std::int64_t>() : otherwise;
}

// Keeps "not sent" apart from a real 0, which Int() cannot do.
std::optional<std::int64_t> OptionalInt(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<std::int64_t>();
}

// Missing, of another type and empty all give the empty string; ReadWindow() and ReadTab() then
// keep the field's default.
std::string Text(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool Flag(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

// Clamps before narrowing, so that 5,000,000,000 becomes 1,000,000 and not a wrapped 32-bit
// number.
std::int32_t Coordinate(std::int64_t v) {
    return std::int32_t(std::clamp<std::int64_t>(v, -1'000'000, 1'000'000));
}

TBridgeWindow ReadWindow(const json& w) {
    TBridgeWindow out;
    out.Id = Int(w, "id");
    if (auto type = Text(w, "type"); !type.empty()) out.Type = type;
    const std::int32_t left = Coordinate(Int(w, "left")), top = Coordinate(Int(w, "top"));
    // The message has a size, the state wants right and bottom edges. The sum is clamped again:
    // left 900,000 with width 500,000 gives a right edge of 1,000,000.
    out.Bounds = {left, top, Coordinate(left + Int(w, "width")), Coordinate(top + Int(w, "height"))};
    if (auto state = Text(w, "state"); !state.empty()) out.State = state;
    out.Incognito = Flag(w, "incognito");
    out.Focused = Flag(w, "focused");
    return out;
}

TBridgeTab ReadTab(const json& t) {
    TBridgeTab out;
    out.Id = Int(t, "id");
    out.WindowId = Int(t, "windowId");
    out.Index = Int(t, "index");
    out.Url = Text(t, "url");
    out.Title = Text(t, "title");
    out.Active = Flag(t, "active");
    out.Loading = Text(t, "status") == "loading";
    out.OpenerTabId = OptionalInt(t, "openerTabId");
    out.SourceTabId = OptionalInt(t, "sourceTabId");
    if (auto by = Text(t, "openedBy"); !by.empty()) out.OpenedBy = by;
    // Both keys are set together once a gesture object is there, false if it leaves them out.
    // Without the object they stay unset, which openingKeys() reports as nullopt.
    if (auto g = t.find("gesture"); g != t.end() && g->is_object()) {
        out.GestureCtrl = Flag(*g, "ctrl");
        out.GestureAlt = Flag(*g, "alt");
    }
    return out;
}

// Turns a message into an event, or nullopt for an unknown type or a window or tab message without
// its object; handle() then answers with an error. An id that is missing reads as 0.
std::optional<TBridgeEvent> ReadEvent(const json& m) {
    static const std::map<std::string, TBridgeEvent::Kind> kinds = {
        {"hello", TBridgeEvent::Kind::Hello},       {"reset", TBridgeEvent::Kind::Reset},
        {"synced", TBridgeEvent::Kind::Synced},     {"window", TBridgeEvent::Kind::Window},
        {"windowRemoved", TBridgeEvent::Kind::WindowRemoved}, {"tab", TBridgeEvent::Kind::Tab},
        {"tabRemoved", TBridgeEvent::Kind::TabRemoved}, {"result", TBridgeEvent::Kind::Result},
        {"held", TBridgeEvent::Kind::Held}};
    auto kind = kinds.find(Text(m, "type"));
    if (kind == kinds.end()) return std::nullopt;
    TBridgeEvent e;
    e.What = kind->second;
    switch (e.What) {
    case TBridgeEvent::Kind::Hello:
        e.Browser = Text(m, "browser");
        e.Product = Text(m, "product");
        break;
    case TBridgeEvent::Kind::Window:
        if (auto w = m.find("window"); w != m.end() && w->is_object()) e.Window = ReadWindow(*w);
        else return std::nullopt;
        break;
    case TBridgeEvent::Kind::Tab:
        if (auto t = m.find("tab"); t != m.end() && t->is_object()) e.Tab = ReadTab(*t);
        else return std::nullopt;
        break;
    case TBridgeEvent::Kind::WindowRemoved:
        e.Id = Int(m, "windowId");
        break;
    case TBridgeEvent::Kind::TabRemoved:
    case TBridgeEvent::Kind::Held:
        e.Id = Int(m, "tabId");
        break;
    default:
        break;
    }
    return e;
}

// The prefixes an address must start with to be reopened through a bridge; "about:blank", for one,
// makes reopenPage() return false.
bool SchemeAllowed(const std::string& url) {
    for (const char* scheme : {"http:", "https:", "ftp:", "file:"})
        if (StartsText(scheme, url)) return true;
    return false;
}

} // namespace

// One accepted stream. It owns Fd from accept() to drop() or the destructor, and its Serial is
// part of the handles of its pages.
struct BridgeBrowserWindows::Connection {
    int Fd = -1;
    std::uint16_t Serial = 0;
    ProcessId Pid = 0;
    bridge::TBridgeFrameReader In;
    // Framed bytes the socket has not taken yet; send() keeps them within kMaxPendingBytes.
    std::string Out;
    bridge::TBridgedBrowser State;
    // Held has the tabs waiting for pagesJudged(), Closing those already told to close. Both
    // forget a tab when its removal is reported.
    std::set<std::int64_t> Held, Closing;
    std::map<std::int64_t, std::string> StateBeforeHiding; // by window
};

// Without a bus, or when listening fails, there is no listener and so no pages: the object then
// passes calls on to inner_. The failure's text stays in problem_.
BridgeBrowserWindows::BridgeBrowserWindows(std::unique_ptr<WindowSystem> inner, UnixMessageBus* bus, Options options)
    : inner_(std::move(inner)), options_(std::move(options)), browsers_(DefaultWatchedBrowsers()) {
    if (!options_.browserOf) options_.browserOf = BrowserOfPeer;
    // Made before the first watch(), which does nothing without it.
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (const int fd = inner_->changeDescriptor(); fd >= 0) watch(fd, true);
    if (!bus) return;
    try {
        listener_ = bus->listenStream(kStreamName);
        watch(listener_->descriptor(), true);
    } catch (const std::exception& e) {
        problem_ = e.what();
    }
}

// A dropped connection is erased in the same pump(), so those left here still have an open
// descriptor.
BridgeBrowserWindows::~BridgeBrowserWindows() {
    for (auto& c : connections_)
        ::close(c->Fd);
    if (epollFd_ >= 0) ::close(epollFd_);
}

// Adds a descriptor to the epoll set or takes it out. The set just wakes whoever waits on
// changeDescriptor(); pump() does not ask which descriptor was ready but tries every connection.
void BridgeBrowserWindows::watch(int fd, bool add) {
    if (epollFd_ < 0) return;
    epoll_event ev{};
    // Without EPOLLET the set stays readable while input is left, so bytes that read() leaves
    // behind at its limit wake the caller again.
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    ::epoll_ctl(epollFd_, add ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, fd, &ev);
}

// Packs a page into one number: the part in bits 0 to 3, the low 40 bits of the tab id from bit 4,
// the serial from bit 44. Serial 1 and tab 5 without a part give kPageBit | 0x1000'0000'0050. Part
// 0 means the frame itself, so a Part value must lie between 1 and 15.
Hwnd BridgeBrowserWindows::pageHandle(const Connection& c, std::int64_t tabId, std::optional<Part> part) const {
    return kPageBit | (Hwnd(c.Serial) << 44) | ((Hwnd(tabId) & 0xFF'FFFF'FFFFull) << 4) |
           (part ? static_cast<Hwnd>(*part) : 0);
}

// The reverse of pageHandle(). Browser and Tab are set together or not at all, so testing Tab is
// enough; Window may be null even then. The pointers lead into the connection's state and hold
// until that state changes.
BridgeBrowserWindows::PageRef BridgeBrowserWindows::page(Hwnd w) {
    PageRef ref;
    if (!isPage(w)) return ref;
    const auto serial = std::uint16_t((w >> 44) & 0xFFFF);
    const std::int64_t tabId = std::int64_t((w >> 4) & 0xFF'FFFF'FFFFull);
    for (auto& c : connections_) {
        // A connection that is not synced, or whose browser is not watched, has no pages. Callers
        // rely on this: they use the result of watchedOf() for a found page without a null test.
        if (c->Serial != serial || !c->State.Synced() || !watchedOf(*c)) continue;
        auto it = c->State.Tabs().find(tabId);
        if (it == c->State.Tabs().end()) return ref;
        ref.Browser = c.get();
        ref.Tab = &it->second;
        ref.Window = c->State.WindowOf(it->second);
        if (const Hwnd part = w & 0xF; part != 0) ref.Of = static_cast<Part>(part);
        return ref;
    }
    return ref;
}

// Matches loosely by class: kind "chromium" takes the first watched browser whose class contains
// "chrom", "firefox" the first containing "firefox". Another kind, or none yet, gives null and so
// hides the connection's pages.
const TWatchedBrowser* BridgeBrowserWindows::watchedOf(const Connection& c) const {
    // The browser by what its extension says it is, matched against the watched list's classes.
    const std::string kind = LowerCase(c.State.Kind());
    if (kind.empty()) return nullptr;
    for (const auto& b : browsers_) {
        const std::string cls = LowerCase(b.Class);
        if ((kind == "chromium" && cls.find("chrom") != std::string::npos) ||
            (kind == "firefox" && cls.find("firefox") != std::string::npos))
            return &b;
    }
    return nullptr;
}

bool BridgeBrowserWindows::barsOf(const PageRef& p) const {
    // A pop-up window has no address bar, no tool bars; every other window has them.
    return !p.Window || p.Window->Type != "popup";
}

// Pumps first, so the list shows what has arrived by now. Pages come before the windows of inner_.
std::vector<Hwnd> BridgeBrowserWindows::topLevelWindows() {
    pump();
    std::vector<Hwnd> pages;
    for (const auto& c : connections_) {
        if (!c->State.Synced() || !watchedOf(*c)) continue;
        // The focused window's pages first, each window's in tab order.
        std::vector<const TBridgeTab*> tabs;
        for (const auto& [id, t] : c->State.Tabs()) {
            const TBridgeWindow* w = c->State.WindowOf(t);
            // A tab whose window is not known is still listed; it counts as unfocused in the sort.
            if (w && w->Type == "devtools") continue;
            tabs.push_back(&t);
        }
        // Windows 3 (focused), 7 and 9 come out as 3, 9, 7: the focused one, then by falling
        // window id. Tabs of one window share both keys, so they stay together and Index orders
        // them.
        std::stable_sort(tabs.begin(), tabs.end(), [&](const TBridgeTab* a, const TBridgeTab* b) {
            const TBridgeWindow* wa = c->State.WindowOf(*a);
            const TBridgeWindow* wb = c->State.WindowOf(*b);
            const bool fa = wa && wa->Focused, fb = wb && wb->Focused;
            if (fa != fb) return fa;
            if (a->WindowId != b->WindowId) return a->WindowId > b->WindowId;
            return a->Index < b->Index;
        });
        for (const TBridgeTab* t : tabs)
            pages.push_back(pageHandle(*c, t->Id));
    }
    std::vector<Hwnd> all = inner_->topLevelWindows();
    pages.insert(pages.end(), all.begin(), all.end());
    return pages;
}

// A page's handle is valid while its tab is in a synced, watched connection; after a reset or a
// lost connection it stops being a window.
bool BridgeBrowserWindows::isWindow(Hwnd w) {
    if (!isPage(w)) return inner_->isWindow(w);
    return page(w).Tab != nullptr;
}

std::string BridgeBrowserWindows::className(Hwnd w) {
    if (!isPage(w)) return inner_->className(w);
    const PageRef p = page(w);
    if (!p.Tab) return {};
    return p.Of ? shape::ClassOf(*p.Of) : shape::kFrameClass;
}

std::string BridgeBrowserWindows::windowText(Hwnd w) {
    if (!isPage(w)) return inner_->windowText(w);
    const PageRef p = page(w);
    if (!p.Tab) return {};
    // The address is the text of the Edit part, so a caller that walks children() down to it reads
    // the page's URL. Other parts have no text.
    if (p.Of) return *p.Of == Part::Edit ? p.Tab->Url : std::string();
    // As the browser titles a window showing it, so caption lists match as they would there.
    return p.Tab->Title + watchedOf(*p.Browser)->Suffix;
}

std::optional<std::string> BridgeBrowserWindows::timedWindowText(Hwnd w, std::uint32_t timeoutMs) {
    if (!isPage(w)) return inner_->timedWindowText(w, timeoutMs);
    // nullopt tells a page that is gone from one whose text is empty.
    if (!page(w).Tab) return std::nullopt;
    return windowText(w);
}

std::vector<std::optional<std::string>> BridgeBrowserWindows::timedWindowTexts(const std::vector<Hwnd>& ws,
                                                                               std::uint32_t timeoutMs) {
    return recentWindowTexts(ws, timeoutMs, {});
}

std::vector<std::optional<std::string>>
BridgeBrowserWindows::recentWindowTexts(const std::vector<Hwnd>& ws, std::uint32_t timeoutMs,
                                        const std::vector<std::uint32_t>& maxAgesMs) {
    // Pages answer at once (their browser answers the bridge or is not listed); the rest are
    // asked below in one batch.
    std::vector<Hwnd> below;
    // Ages may be fewer than windows. The missing ones are then all at the tail, so belowAges
    // still lines up with below.
    std::vector<std::uint32_t> belowAges;
    std::vector<std::optional<std::string>> out(ws.size());
    // Where each answer from below belongs: for {X1, page, X2} slots is {0, 2}, and answers 0 and
    // 1 go to out[0] and out[2].
    std::vector<std::size_t> slots;
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (isPage(ws[i])) {
            if (page(ws[i]).Tab) out[i] = windowText(ws[i]);
            continue;
        }
        slots.push_back(i);
        below.push_back(ws[i]);
        if (i < maxAgesMs.size()) belowAges.push_back(maxAgesMs[i]);
    }
    if (below.empty()) return out;
    auto answers = maxAgesMs.empty() ? inner_->timedWindowTexts(below, timeoutMs)
                                     : inner_->recentWindowTexts(below, timeoutMs, belowAges);
    // Makes the loop below safe to index whatever number of answers came; a missing one stays
    // nullopt.
    answers.resize(below.size());
    for (std::size_t k = 0; k < slots.size(); ++k)
        out[slots[k]] = std::move(answers[k]);
    return out;
}

// The handles are computed from tab and part, not stored, so asking twice gives the same ones.
std::vector<Hwnd> BridgeBrowserWindows::children(Hwnd parent) {
    if (!isPage(parent)) return inner_->children(parent);
    const PageRef p = page(parent);
    if (!p.Tab) return {};
    std::vector<Hwnd> out;
    for (Part part : p.Of ? shape::ChildrenOf(*p.Of) : shape::FrameChildren())
        out.push_back(pageHandle(*p.Browser, p.Tab->Id, part));
    return out;
}

ProcessId BridgeBrowserWindows::processOf(Hwnd w) {
    if (!isPage(w)) return inner_->processOf(w);
    const PageRef p = page(w);
    return p.Browser ? p.Browser->Pid : 0;
}

bool BridgeBrowserWindows::isVisible(Hwnd w) {
    if (!isPage(w)) return inner_->isVisible(w);
    const PageRef p = page(w);
    if (!p.Tab) return false;
    // A page shows while its window is not minimised, whether or not it is the selected tab:
    // it is the browser's to show it, the program's to judge it.
    const bool shown = !p.Window || p.Window->State != "minimized";
    // In a pop-up window the frame is visible but its parts are not.
    return shown && (!p.Of || barsOf(p));
}

std::optional<TRect> BridgeBrowserWindows::windowRect(Hwnd w) {
    if (!isPage(w)) return inner_->windowRect(w);
    const PageRef p = page(w);
    if (!p.Tab) return std::nullopt;
    // Parts share the whole window's rectangle. A tab without a known window gives a default
    // rectangle, since nullopt is kept for a page that is gone.
    return p.Window ? p.Window->Bounds : TRect{};
}

std::optional<TWindowPlacement> BridgeBrowserWindows::placement(Hwnd w) {
    if (!isPage(w)) return inner_->placement(w);
    const PageRef p = page(w);
    if (!p.Tab) return std::nullopt;
    TWindowPlacement out;
    if (p.Window) {
        out.NormalPosition = p.Window->Bounds;
        if (p.Window->State == "minimized") out.ShowCmd = ShowCommand::ShowMinimized;
        if (p.Window->State == "maximized" || p.Window->State == "fullscreen") out.ShowCmd = ShowCommand::ShowMaximized;
    }
    return out;
}

// Numbers the command and queues it. The numbers run on across all connections, and sending does
// not wait for a result.
std::int64_t BridgeBrowserWindows::command(Connection& c, nlohmann::json m) {
    const std::int64_t id = nextCommand_++;
    m["id"] = id;
    send(c, bridge::DumpBridgeMessage(m));
    return id;
}

bool BridgeBrowserWindows::postMessage(Hwnd w, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    if (!isPage(w)) return inner_->postMessage(w, message, wParam, lParam);
    const PageRef p = page(w);
    if (!p.Tab || p.Of) return false;
    // A page is only ever closed, and alone: the browser closes the window with its last tab.
    if (message != msg::WM_CLOSE) return false;
    // The insert fails for a tab already told to close, so repeated WM_CLOSE messages send one
    // command but still return true. handle() clears the entry when the tab's removal arrives.
    if (p.Browser->Closing.insert(p.Tab->Id).second)
        command(*p.Browser, json{{"type", "closeTab"}, {"tabId", p.Tab->Id}});
    return true;
}

void BridgeBrowserWindows::broadcastMessage(std::uint32_t message) {
    inner_->broadcastMessage(message);
}

// Hiding minimises the browser window and records its earlier state; showing sends that state back
// and forgets it. A window that was "maximized" returns so, one that was already "minimized"
// returns as "normal". The record is also what keeps further pages of the same window from
// repeating the command.
bool BridgeBrowserWindows::showWindow(Hwnd w, ShowCommand cmd) {
    if (!isPage(w)) return inner_->showWindow(w, cmd);
    const PageRef p = page(w);
    if (!p.Tab || p.Of || !p.Window) return false;
    Connection& c = *p.Browser;
    const std::int64_t windowId = p.Window->Id;
    // One command a window, whichever of its pages is asked.
    if (cmd == ShowCommand::Hide || cmd == ShowCommand::Minimize || cmd == ShowCommand::ShowMinimized) {
        if (!c.StateBeforeHiding.try_emplace(windowId, p.Window->State).second) return true;
        command(c, json{{"type", "minimizeWindow"}, {"windowId", windowId}});
        return true;
    }
    auto before = c.StateBeforeHiding.find(windowId);
    // Nothing was hidden from here, or another page of the window has already restored it.
    // Maximising needs no record and goes on.
    if (before == c.StateBeforeHiding.end() && cmd != ShowCommand::ShowMaximized) return true;
    std::string state = cmd == ShowCommand::ShowMaximized ? "maximized"
                        : before != c.StateBeforeHiding.end() && before->second != "minimized" ? before->second
                                                                                                : "normal";
    // The state was copied out above, as erasing ends the iterator's life.
    if (before != c.StateBeforeHiding.end()) c.StateBeforeHiding.erase(before);
    command(c, json{{"type", "restoreWindow"}, {"windowId", windowId}, {"state", state}});
    return true;
}

bool BridgeBrowserWindows::setWindowPos(Hwnd w, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                                        unsigned flags) {
    // A page is placed by its browser (a restore names the place it wants).
    return isPage(w) ? false : inner_->setWindowPos(w, x, y, cx, cy, flags);
}

// True means that the command was handed to send(), not that the browser has obeyed.
bool BridgeBrowserWindows::bringWindowToTop(Hwnd w) {
    if (!isPage(w)) return inner_->bringWindowToTop(w);
    const PageRef p = page(w);
    if (!p.Tab || p.Of) return false;
    command(*p.Browser, json{{"type", "focusWindow"}, {"windowId", p.Tab->WindowId}, {"tabId", p.Tab->Id}});
    return true;
}

bool BridgeBrowserWindows::setForegroundWindow(Hwnd w) {
    return isPage(w) ? bringWindowToTop(w) : inner_->setForegroundWindow(w);
}

// inner_ knows just the browser's own window, so its process leads to the connection, and the
// active tab of the focused window there is the page. If no such tab is found, the browser's
// window itself is returned.
Hwnd BridgeBrowserWindows::foregroundWindow() {
    const Hwnd w = inner_->foregroundWindow();
    // A bridged browser's window in front: its selected page there.
    const ProcessId pid = w ? inner_->processOf(w) : 0;
    for (const auto& c : connections_) {
        if (pid == 0 || c->Pid != pid || !c->State.Synced() || !watchedOf(*c)) continue;
        for (const auto& [id, t] : c->State.Tabs()) {
            const TBridgeWindow* win = c->State.WindowOf(t);
            if (t.Active && win && win->Focused) return pageHandle(*c, id);
        }
    }
    return w;
}

bool BridgeBrowserWindows::isKeyDown(int virtualKey) {
    return inner_->isKeyDown(virtualKey);
}

std::optional<WindowSystem::OpeningKeys> BridgeBrowserWindows::openingKeys(Hwnd w) {
    if (!isPage(w)) return inner_->openingKeys(w);
    const PageRef p = page(w);
    // GestureCtrl unset means that no gesture was reported, which differs from one made without
    // Ctrl.
    if (!p.Tab || !p.Tab->GestureCtrl) return std::nullopt;
    return OpeningKeys{*p.Tab->GestureCtrl, p.Tab->GestureAlt.value_or(false)};
}

TPoint BridgeBrowserWindows::cursorPos() {
    return inner_->cursorPos();
}

TSize BridgeBrowserWindows::screenSize() {
    return inner_->screenSize();
}

std::optional<TRect> BridgeBrowserWindows::taskbarRect() {
    return inner_->taskbarRect();
}

TImage BridgeBrowserWindows::captureScreenRect(const TRect& r) {
    return inner_->captureScreenRect(r);
}

int BridgeBrowserWindows::changeDescriptor() {
    // An epoll descriptor can itself be polled, so one number covers inner_, the listener and the
    // connections. If the set could not be made, changes of inner_ still wake the caller.
    return epollFd_ >= 0 ? epollFd_ : inner_->changeDescriptor();
}

// A page changes with the browser's messages, which carry no such number.
std::uint64_t BridgeBrowserWindows::contentStamp(Hwnd w) {
    return isPage(w) ? 0 : inner_->contentStamp(w);
}

bool BridgeBrowserWindows::takeChanges() {
    // Taken into a variable first so that both sides run: a change below must not keep the
    // connections from being read.
    const bool below = inner_->takeChanges();
    return pump() || below;
}

void BridgeBrowserWindows::setWatchedBrowsers(const std::vector<TWatchedBrowser>& browsers) {
    browsers_ = browsers;
    inner_->setWatchedBrowsers(browsers);
}

std::string BridgeBrowserWindows::realBrowserOf(Hwnd w) {
    if (!isPage(w)) return inner_->realBrowserOf(w);
    const PageRef p = page(w);
    return p.Tab ? watchedOf(*p.Browser)->Name : std::string();
}

std::vector<std::string> BridgeBrowserWindows::realBrowserInstanceArguments(Hwnd w) {
    // A page is reopened through its bridge, never by starting the browser.
    return isPage(w) ? std::vector<std::string>{} : inner_->realBrowserInstanceArguments(w);
}

std::vector<std::string> BridgeBrowserWindows::takeUnreadableBrowsers() {
    return inner_->takeUnreadableBrowsers();
}

int BridgeBrowserWindows::pageCount(Hwnd w) {
    if (!isPage(w)) return inner_->pageCount(w);
    return page(w).Tab ? 1 : 0;
}

// The text that reopenPage() takes back: which browser, process, window and tab, and the place of
// the window if it is known. openerTabId is left out when there is none.
std::string BridgeBrowserWindows::pageOrigin(Hwnd w) {
    if (!isPage(w)) return inner_->pageOrigin(w);
    const PageRef p = page(w);
    if (!p.Tab) return {};
    json origin{{"browser", p.Browser->State.Kind()}, {"pid", p.Browser->Pid}, {"windowId", p.Tab->WindowId},
                {"tabId", p.Tab->Id}};
    if (p.Tab->OpenerTabId) origin["openerTabId"] = *p.Tab->OpenerTabId;
    if (p.Window) {
        origin["windowType"] = p.Window->Type == "popup" ? "popup" : "normal";
        origin["left"] = p.Window->Bounds.Left;
        origin["top"] = p.Window->Bounds.Top;
        origin["width"] = p.Window->Bounds.width();
        origin["height"] = p.Window->Bounds.height();
        origin["incognito"] = p.Window->Incognito;
    }
    return bridge::DumpBridgeMessage(origin);
}

bool BridgeBrowserWindows::reopenPage(const std::string& origin, const std::string& url) {
    // With exceptions off, a text that is not JSON parses to a discarded value, fails the object
    // test and goes to inner_ as an origin of its own kind.
    const json o = json::parse(origin, nullptr, false);
    if (!o.is_object() || o.value("browser", "").empty()) return inner_->reopenPage(origin, url);
    if (!SchemeAllowed(url)) return false;
    // The same browser process if it still runs, else the same browser restarted.
    Connection* to = nullptr;
    // The first connection of the same kind is a stopgap that one with the right pid replaces.
    // With pids 100 and 200, an origin of 200 ends at 200, while an origin of 300 stays at 100.
    for (auto& c : connections_)
        if (c->State.Synced() && c->State.Kind() == Text(o, "browser") && (!to || c->Pid == ProcessId(Int(o, "pid"))))
            to = c.get();
    if (!to) return false;
    json open{{"type", "open"}, {"url", url}, {"windowType", o.value("windowType", "normal")}};
    for (const char* key : {"left", "top", "width", "height"})
        if (o.contains(key)) open[key] = Int(o, key);
    open["incognito"] = Flag(o, "incognito");
    // Window ids mean something just within the process that gave them, so the old window is named
    // only if that process is connected and still has it.
    if (to->Pid == ProcessId(Int(o, "pid")) && to->State.Windows().contains(Int(o, "windowId")))
        open["windowId"] = Int(o, "windowId");
    command(*to, open);
    return true;
}

// To be called after a scan. Held tabs that the scan did not close are released; those in Closing
// get no release, as their close command has been sent.
void BridgeBrowserWindows::pagesJudged() {
    for (auto& c : connections_) {
        for (std::int64_t tab : c->Held)
            if (!c->Closing.contains(tab)) send(*c, bridge::DumpBridgeMessage(json{{"type", "release"}, {"tabId", tab}}));
        c->Held.clear();
        // Retries bytes left from earlier sends, even where no tab was held.
        flush(*c);
    }
    inner_->pagesJudged();
}

// inner_ reports first, and a synced bridge then overrides its entry for the same browser name.
std::map<std::string, WindowSystem::BrowserLink> BridgeBrowserWindows::browserLinks() {
    auto links = inner_->browserLinks();
    for (const auto& c : connections_)
        if (c->State.Synced())
            if (const TWatchedBrowser* b = watchedOf(*c)) links[b->Name] = BrowserLink::Bridge;
    return links;
}

// ---- connections ----------------------------------------------------------------------------

bool BridgeBrowserWindows::pump() {
    accept();
    bool changed = false;
    // Erasing moves the next connection into place i, so i grows only when the connection stays.
    for (std::size_t i = 0; i < connections_.size();) {
        Connection& c = *connections_[i];
        const bool wasSynced = c.State.Synced();
        if (!read(c, changed)) {
            // The pages of a synced connection vanish with it, which is a change; one that never
            // got that far had none to lose.
            changed |= wasSynced;
            drop(c);
            connections_.erase(connections_.begin() + std::ptrdiff_t(i));
            // After the erase, because tellSkipped() collects from the connections still in the
            // list.
            tellSkipped();
            continue;
        }
        // The epoll set watches for input only, so output that a full socket refused is tried
        // again at each pump.
        flush(c);
        if (wasSynced != c.State.Synced()) tellSkipped();
        ++i;
    }
    return changed;
}

void BridgeBrowserWindows::accept() {
    if (!listener_) return;
    for (int fd; (fd = listener_->accept()) >= 0;) {
        auto c = std::make_unique<Connection>();
        c->Fd = fd;
        // A new serial for a new connection keeps old handles from meaning a tab with the same id
        // in a later one. When the counter comes round to 0 it goes on at 1.
        c->Serial = nextSerial_++;
        if (nextSerial_ == 0) nextSerial_ = 1;
        c->Pid = options_.browserOf(fd);
        watch(fd, true);
        connections_.push_back(std::move(c));
    }
}

// Reads until the socket is empty or the limit is reached. False means that the connection is
// over, by end of stream, an error or a broken frame, and pump() then drops it.
bool BridgeBrowserWindows::read(Connection& c, bool& changed) {
    char buffer[65536];
    std::size_t taken = 0;
    // Tested before a read, so the last one may pass the limit by less than one buffer: full reads
    // of 64 KiB stop after 64 rounds.
    while (taken < kMaxReadPerPump) {
        const ssize_t n = ::read(c.Fd, buffer, sizeof buffer);
        if (n == 0) return false;
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return false;
        }
        taken += std::size_t(n);
        c.In.Feed(buffer, std::size_t(n));
        // Whole messages out as they come, so the reader holds at most one.
        while (auto frame = c.In.Next()) {
            if (frame->TooLarge) return false;
            changed |= handle(c, frame->Text);
        }
        // The host checked every message against the limits: one that sends a longer frame
        // has broken the wire, and is let go without waiting for the rest.
        if (c.In.Discarding()) return false;
    }
    return true;
}

// True means that the scan has something new to look at. Errors are answered here and count as no
// change.
bool BridgeBrowserWindows::handle(Connection& c, const std::string& text) {
    // A message that makes no sense is answered and dropped; the connection stays.
    const auto refuse = [&](const std::string& why) {
        send(c, bridge::BridgeErrorMessage(why));
        return false;
    };
    const bridge::TBridgeMessage parsed = bridge::ParseBridgeMessage(text);
    if (!parsed.Message) return refuse(parsed.Error);
    const json& m = *parsed.Message;
    const auto e = ReadEvent(m);
    if (!e) return refuse("unknown or malformed message");
    // Kept out of the state: the hold concerns the tab's release, not what the tab is.
    if (e->What == TBridgeEvent::Kind::Held) {
        c.Held.insert(e->Id);
        return true; // the scan judges it, then lets it go
    }
    // Must come before a later pagesJudged(), which would otherwise send a release for a tab that
    // is gone.
    if (e->What == TBridgeEvent::Kind::TabRemoved) {
        c.Closing.erase(e->Id);
        c.Held.erase(e->Id);
    }
    const bool wasSynced = c.State.Synced();
    const bool changed = c.State.Apply(*e);
    // While the first state is still coming in, changes stay quiet. The message that completes it
    // reports once for all, and so does one that ends the synced state.
    return (changed && c.State.Synced()) || wasSynced != c.State.Synced();
}

// Queues a message and sends what the socket will take at once. It never erases the connection,
// since callers may be looping over connections_ or holding a PageRef.
void BridgeBrowserWindows::send(Connection& c, const std::string& text) {
    if (c.Fd < 0) return;
    if (c.Out.size() + text.size() + 4 > kMaxPendingBytes) {
        // A host that does not read what it is told is stuck: let it go (its browser starts a
        // new one, which sends the whole state again).
        ::shutdown(c.Fd, SHUT_RDWR);
        // The message is not queued. The shutdown makes a later read() meet the end of the stream,
        // and pump() then drops the connection.
        return;
    }
    c.Out += bridge::FrameBridgeMessage(text);
    flush(c);
}

void BridgeBrowserWindows::flush(Connection& c) {
    while (!c.Out.empty() && c.Fd >= 0) {
        // MSG_DONTWAIT keeps a slow host from blocking the scan; MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the program.
        const ssize_t n = ::send(c.Fd, c.Out.data(), c.Out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) ::shutdown(c.Fd, SHUT_RDWR);
            return;
        }
        // A send may take part of the bytes: of 100 queued with 60 taken, the last 40 stay in
        // front for the next round.
        c.Out.erase(0, std::size_t(n));
    }
}

void BridgeBrowserWindows::drop(Connection& c) {
    if (c.Fd < 0) return;
    // Before the close, as epoll_ctl needs a descriptor that is still open. The -1 below then
    // makes a second drop() or a late send() do nothing.
    watch(c.Fd, false);
    ::close(c.Fd);
    c.Fd = -1;
}

// Tells the callback which browser processes the bridge now serves: the whole set, not the
// difference, and only when it has changed. Several connections of one process count once.
void BridgeBrowserWindows::tellSkipped() {
    std::set<ProcessId> pids;
    for (const auto& c : connections_)
        if (c->State.Synced() && c->Pid != 0 && watchedOf(*c)) pids.insert(c->Pid);
    if (pids == skipped_) return;
    skipped_ = pids;
    if (options_.skipProcesses) options_.skipProcesses(skipped_);
}

} // namespace pw::platform
