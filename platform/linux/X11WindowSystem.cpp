/*
 * Lists, reads, moves and messages windows over one X connection, and also reads keys, pointer and
 * screen, with calls shaped like those of Windows. Public calls that send requests open an
 * ErrorScope; private helpers rely on the scope of their caller. To learn whether requests worked,
 * the code notes gErrorCount, syncs and compares. A window manager that announces EWMH support is
 * asked to do things, otherwise plain Xlib requests are used. topLevelWindows and children leave
 * parent links in knownParents_, which timedWindowTexts uses later, so enumerating first saves it
 * round trips.
 */
#include "platform/linux/X11WindowSystem.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <poll.h>
#include <set>
#include <unordered_set>

namespace pw::platform {

namespace {

// X errors arrive through one process-wide handler. While one of our calls runs, errors
// on our connection are counted (and the failing resource noted) instead of ending the
// process; errors of other connections go to whoever handled them before.
Display* gScopeDisplay = nullptr;
// Only grows and is not reset, so a caller notes the value as a mark and compares it later. Nested
// scopes can therefore add errors without spoiling an outer mark.
int gErrorCount = 0;
// Points at a local set of timedWindowTexts while pings are sent and is null at other times. It
// has to be cleared before that set dies, as the handler writes through it.
std::set<unsigned long>* gFailedIds = nullptr;
XErrorHandler gOuterHandler = nullptr;
// Public methods call each other, so scopes nest; the depth tells the outermost one, which alone
// saves and restores the outer handler.
int gScopeDepth = 0;

// Xlib calls this while it is reading from the connection, so it may only record and must not send
// requests itself. The return value is ignored by Xlib.
int onXError(Display* d, XErrorEvent* e) {
    if (d == gScopeDisplay) {
        ++gErrorCount;
        if (gFailedIds) gFailedIds->insert(e->resourceid);
        return 0;
    }
    if (gOuterHandler) return gOuterHandler(d, e);
    return 0;
}

// Installed for the length of every public call, so that a toolkit that replaces the
// handler later cannot turn a vanished window into a process exit.
class ErrorScope {
  public:
    explicit ErrorScope(Display* d) : savedDisplay_(gScopeDisplay) {
        XErrorHandler previous = XSetErrorHandler(onXError);
        // A nested scope gets onXError back as the previous handler. Saving that would make the
        // handler forward to itself without end, so only the first scope stores it.
        if (gScopeDepth++ == 0) gOuterHandler = previous;
        gScopeDisplay = d;
    }
    // Errors come in asynchronously: one that is still on its way when the outermost scope ends
    // goes to the outer handler. Requests that may fail must be synced before that.
    ~ErrorScope() {
        gScopeDisplay = savedDisplay_;
        if (--gScopeDepth == 0) XSetErrorHandler(gOuterHandler);
    }
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;

  private:
    Display* savedDisplay_;
};

// Syncs and tells whether the requests since `mark` raised no error.
bool syncedWithoutError(Display* d, int mark) {
    // Requests are buffered and their errors arrive late; the sync sends them and waits until the
    // server has handled them all. False keeps queued events.
    XSync(d, False);
    return gErrorCount == mark;
}

// Latin-1 bytes equal the first 256 code points, so two UTF-8 bytes are enough for the upper half.
// 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string latin1ToUtf8(const unsigned char* p, std::size_t n) {
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Scales a colour channel selected by `mask` to 8 bits.
std::uint32_t channel(unsigned long pixel, unsigned long mask) {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1))
        ++shift;
    unsigned long m = mask >> shift;
    int bits = 0;
    while ((m >> bits) & 1)
        ++bits;
    unsigned long v = (pixel & mask) >> shift;
    // Wide channels lose their low bits: with 10 bits, 1023 >> 2 gives 255.
    if (bits >= 8) return static_cast<std::uint32_t>(v >> (bits - 8));
    // Narrow channels are stretched so that the largest value reaches 255. With mask 0xF800 the
    // shift is 11 and m is 31, so 31 becomes 255 and 16 becomes 4080 / 31 = 131.
    return static_cast<std::uint32_t>(v * 255 / m);
}

} // namespace

// Filled by a plain memory copy from the array in the constructor, so the fields must stand in the
// same order as the names there. The static_assert notices a differing count but not a swapped
// pair.
struct X11WindowSystem::Atoms {
    Atom WM_STATE, WM_PROTOCOLS, WM_DELETE_WINDOW, NET_WM_PING, NET_WM_NAME, UTF8_STRING, NET_WM_PID, NET_WM_STATE,
        NET_WM_STATE_MAXIMIZED_VERT, NET_WM_STATE_MAXIMIZED_HORZ, NET_WM_STATE_HIDDEN, NET_ACTIVE_WINDOW,
        NET_SUPPORTING_WM_CHECK, NET_SUPPORTED, NET_WORKAREA, NET_WM_WINDOW_TYPE, NET_WM_WINDOW_TYPE_DOCK, PW_WM_QUIT,
        PW_WM_SIZE, PW_MESSAGE, NET_CLIENT_LIST;
};

std::unique_ptr<X11WindowSystem> X11WindowSystem::create(const char* displayName, std::string& error) {
    Display* d = XOpenDisplay(displayName);
    if (!d) {
        // Without a given name, XDisplayName tells which one Xlib took from the environment, so
        // the message names the display that was tried.
        const char* name = displayName ? displayName : XDisplayName(nullptr);
        error = std::string("Cannot open the X display \"") + (name ? name : "") + "\"";
        return nullptr;
    }
    return std::unique_ptr<X11WindowSystem>(new X11WindowSystem(d));
}

std::unique_ptr<WindowSystem> createX11WindowSystem(std::string& error) {
    return X11WindowSystem::create(nullptr, error);
}

// Takes over the open connection; the destructor closes it.
X11WindowSystem::X11WindowSystem(Display* dpy) : dpy_(dpy), atoms_(std::make_unique<Atoms>()) {
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);
    const char* names[] = {"WM_STATE",
                           "WM_PROTOCOLS",
                           "WM_DELETE_WINDOW",
                           "_NET_WM_PING",
                           "_NET_WM_NAME",
                           "UTF8_STRING",
                           "_NET_WM_PID",
                           "_NET_WM_STATE",
                           "_NET_WM_STATE_MAXIMIZED_VERT",
                           "_NET_WM_STATE_MAXIMIZED_HORZ",
                           "_NET_WM_STATE_HIDDEN",
                           "_NET_ACTIVE_WINDOW",
                           "_NET_SUPPORTING_WM_CHECK",
                           "_NET_SUPPORTED",
                           "_NET_WORKAREA",
                           "_NET_WM_WINDOW_TYPE",
                           "_NET_WM_WINDOW_TYPE_DOCK",
                           "_POPWARDEN_WM_QUIT",
                           "_POPWARDEN_WM_SIZE",
                           "_POPWARDEN_MESSAGE",
                           "_NET_CLIENT_LIST"};
    constexpr int count = sizeof names / sizeof names[0];
    static_assert(sizeof(Atoms) == count * sizeof(Atom));
    Atom values[count];
    // One round trip fetches all atoms. False creates those the server does not know yet, so a
    // comparison with them is meaningful even before another program uses them.
    XInternAtoms(dpy_, const_cast<char**>(names), count, False, values);
    std::memcpy(atoms_.get(), values, sizeof values);
}

X11WindowSystem::~X11WindowSystem() {
    XCloseDisplay(dpy_);
}

// X resource ids keep their top three bits clear, which makes 0x1FFFFFFF the largest. Zero stands
// for no window. This says nothing about existence; exists asks the server for that.
bool X11WindowSystem::validHandle(Hwnd w) const {
    return w != 0 && w <= 0x1FFFFFFFu;
}

// A window can vanish at any moment, so a true answer only holds for the instant of the reply.
// Later requests still need their own error check.
bool X11WindowSystem::exists(XWindow w) {
    Window r;
    int x, y;
    unsigned width, height, border, depth;
    return w && XGetGeometry(dpy_, w, &r, &x, &y, &width, &height, &border, &depth);
}

std::vector<X11WindowSystem::XAtom> X11WindowSystem::atomList(XWindow w, XAtom property) {
    std::vector<XAtom> out;
    for (long v : cardinals(w, property, XA_ATOM))
        out.push_back(static_cast<XAtom>(v));
    return out;
}

// Gives an empty list for a missing property, another type or format, and a vanished window alike.
// The length is counted in 32-bit units, so at most 4096 items are read and a longer list is cut.
std::vector<long> X11WindowSystem::cardinals(XWindow w, XAtom property, XAtom type) {
    std::vector<long> out;
    Atom actual = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, property, 0, 4096, False, type, &actual, &format, &n, &after, &data) == Success &&
        data) {
        // Xlib hands 32-bit items over as longs.
        if (actual == type && format == 32) {
            const long* items = reinterpret_cast<const long*>(data);
            out.assign(items, items + n);
        }
        XFree(data);
    }
    return out;
}

bool X11WindowSystem::hasProtocol(XWindow w, XAtom protocol) {
    auto list = atomList(w, atoms_->WM_PROTOCOLS);
    return std::find(list.begin(), list.end(), protocol) != list.end();
}

// The window manager puts WM_STATE on the client windows it manages, so a result of 0 or more also
// serves as the mark of a client. -1 means no such property.
long X11WindowSystem::wmState(XWindow w) {
    auto v = cardinals(w, atoms_->WM_STATE, atoms_->WM_STATE);
    return v.empty() ? -1 : v[0];
}

bool X11WindowSystem::windowManagerRunning() {
    XWindowAttributes a;
    // Only one client at a time may select SubstructureRedirect on the root, and holding it is
    // what makes a program the window manager.
    return XGetWindowAttributes(dpy_, root_, &a) && (a.all_event_masks & SubstructureRedirectMask);
}

// The root names a check window, which must name itself in the same property before the list of
// supported atoms is believed. That takes up to three round trips, so callers ask once and keep
// the answer.
bool X11WindowSystem::netSupported(XAtom a) {
    auto check = cardinals(root_, atoms_->NET_SUPPORTING_WM_CHECK, XA_WINDOW);
    if (check.empty() || !check[0]) return false;
    // A stale check window left by a window manager that died does not count.
    auto self = cardinals(static_cast<XWindow>(check[0]), atoms_->NET_SUPPORTING_WM_CHECK, XA_WINDOW);
    if (self.empty() || self[0] != check[0]) return false;
    auto supported = atomList(root_, atoms_->NET_SUPPORTED);
    return std::find(supported.begin(), supported.end(), a) != supported.end();
}

// Looks at the frame itself and up to three levels below it. When no window there carries
// WM_STATE, the frame is returned, so the caller still has a usable window.
X11WindowSystem::XWindow X11WindowSystem::clientBelow(XWindow frame) {
    // Breadth first, as a window manager's frame holds the client a level or two down.
    std::vector<XWindow> level{frame};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<XWindow> next;
        for (XWindow w : level) {
            if (wmState(w) >= 0) return w;
            Window r, p, *kids = nullptr;
            unsigned n = 0;
            if (!XQueryTree(dpy_, w, &r, &p, &kids, &n)) continue;
            next.insert(next.end(), kids, kids + n);
            if (kids) XFree(kids);
        }
        level.swap(next);
    }
    return frame;
}

// With `known`, a recorded link is taken without asking the server and may be out of date; without
// a link the server is asked. Returns 0 for a window that is gone, and for the root, which has no
// parent.
X11WindowSystem::XWindow X11WindowSystem::parentOf(XWindow w, bool known) {
    if (known) {
        if (auto it = knownParents_.find(w); it != knownParents_.end()) return it->second;
    }
    Window r, p, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &r, &p, &kids, &n)) return 0;
    if (kids) XFree(kids);
    return p;
}

// Climbs to the root, then looks back down for the outermost window with WM_STATE. For a button in
// a client in a frame the chain is button, client, frame: the frame has no WM_STATE, so the client
// is the answer. Without a window manager, or when no window in the chain is marked, the child of
// the root is returned. The root itself gives 0.
X11WindowSystem::XWindow X11WindowSystem::topLevelOf(XWindow w, bool reparenting, bool knownParents) {
    std::vector<XWindow> chain;
    XWindow cur = w;
    while (cur && cur != root_) {
        chain.push_back(cur);
        cur = parentOf(cur, knownParents);
        // A parent of 0 before the root is reached means that the window went away. The limit of
        // 64 also ends a climb through outdated links that form a loop.
        if (!cur || chain.size() > 64) return 0;
    }
    if (chain.empty()) return 0;
    if (reparenting) {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            if (wmState(*it) >= 0) return *it;
    }
    return chain.back();
}

bool X11WindowSystem::isTopLevel(XWindow w) {
    Window r, p, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &r, &p, &kids, &n)) return false;
    if (kids) XFree(kids);
    // A managed client usually sits inside a frame and not directly under the root, so WM_STATE
    // has to count as well.
    return p == root_ || wmState(w) >= 0;
}

// Returns clients in place of their frames, topmost first. It empties knownParents_ before filling
// it again, so links recorded by children are lost; enumerate the top-levels first and their
// children afterwards.
std::vector<Hwnd> X11WindowSystem::topLevelWindows() {
    ErrorScope scope(dpy_);
    knownParents_.clear();
    Window r, p, *kids = nullptr;
    unsigned n = 0;
    std::vector<Hwnd> out;
    if (!XQueryTree(dpy_, root_, &r, &p, &kids, &n)) return out;
    std::vector<XWindow> stack(kids, kids + n);
    if (kids) XFree(kids);
    for (XWindow w : stack)
        knownParents_[w] = root_;
    bool reparenting = windowManagerRunning();
    // A window manager that keeps the client list tells in one read which client each frame
    // holds; searching a frame's decorations for the client costs a round trip per window.
    std::unordered_map<XWindow, XWindow> clientOfFrame;
    if (reparenting && netSupported(atoms_->NET_CLIENT_LIST)) {
        std::unordered_set<XWindow> rootKids(stack.begin(), stack.end());
        std::unordered_set<XWindow> shared;
        for (long item : cardinals(root_, atoms_->NET_CLIENT_LIST, XA_WINDOW)) {
            const XWindow client = static_cast<XWindow>(static_cast<unsigned long>(item));
            XWindow cur = client;
            // As deep as a search from the frame would look.
            for (int depth = 0; depth < 4 && cur; ++depth) {
                // A client that was not reparented matches at depth 0 and maps to itself. One
                // inside a holder inside a frame matches at depth 2. A client with no match in
                // four steps is left out, and its frame is searched below.
                if (rootKids.count(cur)) {
                    if (!clientOfFrame.emplace(cur, client).second) shared.insert(cur);
                    break;
                }
                XWindow parent = parentOf(cur, false);
                // The links found on the way up are kept, so that a later timedWindowTexts need
                // not ask for them again.
                if (parent) knownParents_[cur] = parent;
                cur = parent;
            }
        }
        // A frame with two listed clients is searched as before.
        for (XWindow f : shared)
            clientOfFrame.erase(f);
    }
    out.reserve(stack.size());
    // The root lists its children bottom first.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        XWindow w = *it;
        if (auto c = clientOfFrame.find(w); c != clientOfFrame.end()) {
            w = c->second;
        } else if (reparenting) {
            XWindowAttributes a;
            // The window may have gone since the tree was read; it is then left out of the result.
            if (!XGetWindowAttributes(dpy_, w, &a)) continue;
            // Menus, tooltips and the like set override_redirect to keep the window manager away,
            // so they have no client inside and stand for themselves.
            if (!a.override_redirect) w = clientBelow(w);
        }
        out.push_back(w);
    }
    return out;
}

bool X11WindowSystem::isWindow(Hwnd w) {
    ErrorScope scope(dpy_);
    return validHandle(w) && exists(w);
}

// WM_CLASS holds an instance name and a class name; only the class is returned. Both strings are
// allocated by Xlib and must be freed, even the one not used. Empty when the window is gone or has
// no class.
std::string X11WindowSystem::className(Hwnd w) {
    ErrorScope scope(dpy_);
    if (!validHandle(w)) return {};
    XClassHint ch{nullptr, nullptr};
    if (!XGetClassHint(dpy_, w, &ch)) return {};
    std::string out = ch.res_class ? ch.res_class : "";
    if (ch.res_name) XFree(ch.res_name);
    if (ch.res_class) XFree(ch.res_class);
    return out;
}

// The two kinds of nothing differ: nullopt means that the window is gone, an empty string that it
// has no title. The UTF-8 _NET_WM_NAME is preferred, and the older WM_NAME is decoded by its
// encoding.
std::optional<std::string> X11WindowSystem::readText(XWindow w) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, w, atoms_->NET_WM_NAME, 0, 65536, False, atoms_->UTF8_STRING, &type, &format, &n,
                           &after, &data) != Success)
        return std::nullopt; // gone
    if (data) {
        std::string s;
        if (type == atoms_->UTF8_STRING && format == 8) s.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
        // A UTF-8 title that is set but empty also returns here, so it is not replaced by WM_NAME.
        if (type == atoms_->UTF8_STRING && format == 8) return s;
    }
    XTextProperty tp{};
    // XGetWMName fails both for a missing title and for a missing window; exists tells them apart.
    if (!XGetWMName(dpy_, w, &tp)) return exists(w) ? std::optional<std::string>(std::string()) : std::nullopt;
    std::string out;
    if (tp.value && tp.format == 8) {
        if (tp.encoding == XA_STRING) {
            out = latin1ToUtf8(tp.value, tp.nitems);
        } else if (tp.encoding == atoms_->UTF8_STRING) {
            out.assign(reinterpret_cast<char*>(tp.value), tp.nitems);
        } else {
            // Compound text and the like need the converter.
            char** list = nullptr;
            int count = 0;
            // A positive result counts characters that could not be converted, and the text is
            // still usable. Negative values are real failures, for which the raw bytes are taken.
            if (Xutf8TextPropertyToTextList(dpy_, &tp, &list, &count) >= Success && list) {
                for (int i = 0; i < count; ++i)
                    out += list[i];
                XFreeStringList(list);
            } else {
                out.assign(reinterpret_cast<char*>(tp.value), tp.nitems);
            }
        }
    }
    if (tp.value) XFree(tp.value);
    return out;
}

// The title is stored in the X server, so this read does not wait for the program that owns the
// window and works even when that program hangs.
std::string X11WindowSystem::windowText(Hwnd w) {
    ErrorScope scope(dpy_);
    if (!validHandle(w)) return {};
    return readText(w).value_or(std::string());
}

std::optional<std::string> X11WindowSystem::timedWindowText(Hwnd w, std::uint32_t timeoutMs) {
    return timedWindowTexts({w}, timeoutMs).front();
}

// Slot i of the result belongs to ws[i] and is nullopt for an invalid or vanished window and for
// one whose program did not answer. Each distinct top-level is pinged once and all share one
// deadline, so fifty parts of two top-levels cost at most two pings and wait at most about
// timeoutMs, not fifty times that.
std::vector<std::optional<std::string>> X11WindowSystem::timedWindowTexts(const std::vector<Hwnd>& ws,
                                                                          std::uint32_t timeoutMs) {
    ErrorScope scope(dpy_);
    std::vector<std::optional<std::string>> out(ws.size());
    struct Ping {
        long serial;
        bool answered = false;
    };
    std::map<XWindow, Ping> pings;         // by top-level window
    std::vector<XWindow> owner(ws.size()); // 0: nothing to read
    const bool reparenting = windowManagerRunning();
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (!validHandle(ws[i])) continue;
        // Recorded links are used here, so after an enumeration most climbs need no request for
        // parents.
        XWindow top = topLevelOf(ws[i], reparenting, true);
        if (!top) continue;
        owner[i] = top;
        // A window without the protocol cannot be asked, so it is read directly.
        if (!pings.count(top) && hasProtocol(top, atoms_->NET_WM_PING)) pings[top] = Ping{pingSerial_++};
    }

    if (!pings.empty()) {
        std::set<unsigned long> failed;
        gFailedIds = &failed;
        // The answers go to the root; select them before the first ping can be answered.
        XSelectInput(dpy_, root_, SubstructureNotifyMask);
        for (auto& [top, ping] : pings) {
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = top;
            ev.xclient.message_type = atoms_->WM_PROTOCOLS;
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = static_cast<long>(atoms_->NET_WM_PING);
            // A client answers by sending the event back to the root with only its window field
            // changed. The serial and the top-level therefore have to travel in the data, where
            // the loop below finds them again.
            ev.xclient.data.l[1] = ping.serial;
            ev.xclient.data.l[2] = static_cast<long>(top);
            XSendEvent(dpy_, top, False, NoEventMask, &ev);
        }
        // Brings in the errors of all pings before the wait begins, so that a destroyed window is
        // known at once and does not use up the timeout.
        XSync(dpy_, False);
        gFailedIds = nullptr;
        std::size_t waiting = 0;
        for (auto& [top, ping] : pings) {
            if (failed.count(top))
                ping.answered = true; // gone: the read below finds nothing
            else
                ++waiting;
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int fd = ConnectionNumber(dpy_);
        while (waiting > 0) {
            // Xlib may already have read events from the socket into its own queue, and poll would
            // not wake for those. The queue has to be drained before each wait.
            while (waiting > 0 && XPending(dpy_)) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.type != ClientMessage || ev.xclient.message_type != atoms_->WM_PROTOCOLS ||
                    static_cast<Atom>(ev.xclient.data.l[0]) != atoms_->NET_WM_PING)
                    continue;
                auto it = pings.find(static_cast<XWindow>(ev.xclient.data.l[2]));
                // A late answer to an earlier ping carries another serial and is ignored. Checking
                // `answered` keeps a repeated answer from lowering `waiting` twice, which would
                // end the wait too early.
                if (it != pings.end() && it->second.serial == ev.xclient.data.l[1] && !it->second.answered) {
                    it->second.answered = true;
                    --waiting;
                }
            }
            if (waiting == 0) break;
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            // The wait is capped at a second, which also keeps the number within an int; the loop
            // then works out the remaining time anew.
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        }
        // This clears whatever the connection had selected on the root, and the sync below
        // discards its whole event queue. Code that waits for events on this connection cannot
        // keep them across this call.
        XSelectInput(dpy_, root_, NoEventMask);
        XSync(dpy_, True); // late answers and root notifications are of no use
    }

    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (!owner[i]) continue;
        auto it = pings.find(owner[i]);
        if (it != pings.end() && !it->second.answered) continue; // hung
        // The text is that of the window asked for, while the ping went to its top-level. Windows
        // whose top-level lacks the protocol have no entry in pings and are read as well.
        out[i] = readText(ws[i]);
    }
    return out;
}

// Only direct children are returned; a caller walks deeper by calling again for each. The recorded
// links let timedWindowTexts climb back up without asking the server.
std::vector<Hwnd> X11WindowSystem::children(Hwnd parent) {
    ErrorScope scope(dpy_);
    std::vector<Hwnd> out;
    if (!validHandle(parent)) return out;
    Window r, p, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, parent, &r, &p, &kids, &n)) return out;
    // Creation order (bottom first): the order in which a program builds its parts.
    out.assign(kids, kids + n);
    if (kids) XFree(kids);
    // A caller that never enumerates must not make the links grow without end.
    if (knownParents_.size() > 100000) knownParents_.clear();
    for (Hwnd k : out)
        knownParents_[k] = parent;
    return out;
}

// The id is what the program itself wrote on its top-level window, so a child has to be traced up
// first. 0 means unknown: no window, no property or a value that is not positive.
ProcessId X11WindowSystem::processOf(Hwnd w) {
    ErrorScope scope(dpy_);
    if (!validHandle(w)) return 0;
    XWindow top = topLevelOf(w, windowManagerRunning());
    if (!top) return 0;
    auto pid = cardinals(top, atoms_->NET_WM_PID, XA_CARDINAL);
    return pid.empty() || pid[0] <= 0 ? 0 : static_cast<ProcessId>(pid[0]);
}

bool X11WindowSystem::isVisible(Hwnd w) {
    ErrorScope scope(dpy_);
    if (!validHandle(w)) return false;
    // Visible: the window and its parents up to the top-level are shown; a minimised
    // top-level still counts as shown.
    XWindow cur = w;
    for (int depth = 0; depth < 64; ++depth) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(dpy_, cur, &a)) return false;
        // Viewable already implies that all ancestors are mapped, so the climb can stop here.
        if (a.map_state == IsViewable) return true;
        // A mapped child of a minimised window is not viewable, so the loop climbs to the
        // top-level, finds it unmapped but in IconicState and answers true. A child that is itself
        // unmapped ends at the next test with false.
        if (isTopLevel(cur)) return a.map_state != IsUnmapped || wmState(cur) == IconicState;
        if (a.map_state == IsUnmapped) return false;
        Window r, p, *kids = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy_, cur, &r, &p, &kids, &n)) return false;
        if (kids) XFree(kids);
        cur = p;
    }
    return false;
}

std::optional<TRect> X11WindowSystem::windowRect(Hwnd w) {
    ErrorScope scope(dpy_);
    if (!validHandle(w)) return std::nullopt;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy_, w, &a)) return std::nullopt;
    int x = 0, y = 0;
    Window child;
    // The attributes give a position relative to the parent, often a frame, so the inner origin is
    // translated to root coordinates instead.
    if (!XTranslateCoordinates(dpy_, w, root_, 0, 0, &x, &y, &child)) return std::nullopt;
    int b = a.border_width;
    // The border lies outside both the origin and the size. An origin of 102,52 with border 2 and
    // size 300 by 200 gives 100,50 to 404,254. Decorations drawn by a window manager's frame are
    // not included.
    return TRect{x - b, y - b, x + a.width + b, y + a.height + b};
}

std::optional<TWindowPlacement> X11WindowSystem::placement(Hwnd w) {
    auto rect = windowRect(w);
    if (!rect) return std::nullopt;
    ErrorScope scope(dpy_);
    auto state = atomList(w, atoms_->NET_WM_STATE);
    auto has = [&](Atom a) { return std::find(state.begin(), state.end(), a) != state.end(); };
    bool minimised = wmState(w) == IconicState || has(atoms_->NET_WM_STATE_HIDDEN);
    // Both directions are needed; a window stretched only vertically counts as normal.
    bool maximised = has(atoms_->NET_WM_STATE_MAXIMIZED_VERT) && has(atoms_->NET_WM_STATE_MAXIMIZED_HORZ);
    TWindowPlacement p;
    p.NormalPosition = *rect;
    if (minimised) {
        p.ShowCmd = ShowCommand::ShowMinimized;
        // A window minimised while maximised keeps both states, and the flag preserves that for
        // whoever restores it.
        if (maximised) p.Flags = TWindowPlacement::WPF_RESTORETOMAXIMIZED;
    } else if (maximised) {
        p.ShowCmd = ShowCommand::ShowMaximized;
    }
    return p;
}

// With toRoot the event still names w but is sent to the root, with the masks a window manager
// listens for. Otherwise the empty mask delivers it to the client that created w. True means that
// the server accepted the event, not that anyone acted on it.
bool X11WindowSystem::sendClientMessage(XWindow w, XAtom type, long l0, long l1, long l2, long l3, long l4,
                                        bool toRoot) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    long data[5] = {l0, l1, l2, l3, l4};
    std::copy(data, data + 5, ev.xclient.data.l);
    int mark = gErrorCount;
    if (toRoot)
        XSendEvent(dpy_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &ev);
    else
        XSendEvent(dpy_, w, False, NoEventMask, &ev);
    return syncedWithoutError(dpy_, mark);
}

bool X11WindowSystem::postMessage(Hwnd w, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    ErrorScope scope(dpy_);
    if (!validHandle(w) || !exists(w)) return false;
    // Format 32 carries only the low 32 bits of each value, so wider numbers and pointers do not
    // survive the trip.
    long wp = static_cast<long>(wParam), lp = static_cast<long>(lParam);
    switch (message) {
    case msg::WM_CLOSE:
        if (hasProtocol(w, atoms_->WM_DELETE_WINDOW))
            return sendClientMessage(w, atoms_->WM_PROTOCOLS, static_cast<long>(atoms_->WM_DELETE_WINDOW), CurrentTime,
                                     0, 0, 0, false);
        {
            // A window that cannot be asked to close is destroyed, as an unhandled close would.
            int mark = gErrorCount;
            // Removes the window and its children from the server; the program behind it keeps its
            // connection and goes on running.
            XDestroyWindow(dpy_, w);
            return syncedWithoutError(dpy_, mark);
        }
    // These travel under atoms of our own, so a program acts on them only if it knows those atoms.
    case msg::WM_QUIT:
        return sendClientMessage(w, atoms_->PW_WM_QUIT, wp, lp, 0, 0, 0, false);
    case msg::WM_SIZE:
        return sendClientMessage(w, atoms_->PW_WM_SIZE, wp, lp, 0, 0, 0, false);
    default:
        // The message number takes the first slot here, which moves wParam and lParam one place
        // further than in the two cases above.
        return sendClientMessage(w, atoms_->PW_MESSAGE, static_cast<long>(message), wp, lp, 0, 0, false);
    }
}

// The list is taken once, before anything is sent. A window that disappears meanwhile only makes
// its own postMessage return false, which is ignored so that the rest still get theirs.
void X11WindowSystem::broadcastMessage(std::uint32_t message) {
    ErrorScope scope(dpy_);
    for (Hwnd w : topLevelWindows())
        postMessage(w, message);
}

// Both atoms go in one message, so the window manager can change height and width in one step. The
// result is dropped because showWindow compares its own mark afterwards and sees the error there.
void X11WindowSystem::changeNetWmState(XWindow w, bool add, XAtom a1, XAtom a2) {
    // Source indication 2: asked for by the user's own tool, so the manager obeys.
    sendClientMessage(w, atoms_->NET_WM_STATE, add ? 1 : 0, static_cast<long>(a1), static_cast<long>(a2), 2, 0, true);
}

// A minimised top-level is already unmapped, so unmapping alone would tell the window manager
// nothing. XWithdrawWindow also sends it a notice, while a child window needs only the unmap.
bool X11WindowSystem::withdraw(XWindow w) {
    int mark = gErrorCount;
    if (isTopLevel(w))
        XWithdrawWindow(dpy_, w, screen_); // also tells the window manager
    else
        XUnmapWindow(dpy_, w);
    return syncedWithoutError(dpy_, mark);
}

bool X11WindowSystem::showWindow(Hwnd w, ShowCommand cmd) {
    ErrorScope scope(dpy_);
    if (!validHandle(w) || !exists(w)) return false;
    bool ewmh = netSupported(atoms_->NET_WM_STATE);
    // Taken before the switch; helpers that sync on their own still leave their errors in the
    // counter, so the comparison at the end covers them.
    int mark = gErrorCount;
    switch (cmd) {
    case ShowCommand::Hide:
        return withdraw(w);
    case ShowCommand::ShowMinimized:
    case ShowCommand::Minimize:
        // Without a window manager there is nowhere to minimise to; the window stays.
        XMapWindow(dpy_, w);
        if (windowManagerRunning()) XIconifyWindow(dpy_, w, screen_);
        break;
    case ShowCommand::ShowMaximized:
        // Mapped first, because window managers take state messages for mapped windows. Without
        // EWMH the window is simply stretched over the whole screen.
        XMapWindow(dpy_, w);
        if (ewmh)
            changeNetWmState(w, true, atoms_->NET_WM_STATE_MAXIMIZED_VERT, atoms_->NET_WM_STATE_MAXIMIZED_HORZ);
        else
            XMoveResizeWindow(dpy_, w, 0, 0, static_cast<unsigned>(DisplayWidth(dpy_, screen_)),
                              static_cast<unsigned>(DisplayHeight(dpy_, screen_)));
        break;
    case ShowCommand::ShowNormal:
    case ShowCommand::Restore:
        if (ewmh) changeNetWmState(w, false, atoms_->NET_WM_STATE_MAXIMIZED_VERT, atoms_->NET_WM_STATE_MAXIMIZED_HORZ);
        XMapWindow(dpy_, w); // also brings a minimised window back
        break;
    case ShowCommand::ShowNoActivate:
    case ShowCommand::Show:
        XMapWindow(dpy_, w);
        break;
    }
    return syncedWithoutError(dpy_, mark);
}

bool X11WindowSystem::setWindowPos(Hwnd w, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                                   unsigned flags) {
    ErrorScope scope(dpy_);
    if (!validHandle(w) || !exists(w)) return false;
    int mark = gErrorCount;
    // X has no empty windows: a size of 0 becomes 1.
    unsigned width = static_cast<unsigned>(std::max(cx, 1)), height = static_cast<unsigned>(std::max(cy, 1));
    bool move = !(flags & swp::NoMove), size = !(flags & swp::NoSize);
    if (move && size)
        XMoveResizeWindow(dpy_, w, x, y, width, height);
    else if (move)
        XMoveWindow(dpy_, w, x, y);
    else if (size)
        XResizeWindow(dpy_, w, width, height);
    // No sibling can be named in this call, so leaving out NoZOrder means raising the window above
    // all its siblings.
    if (!(flags & swp::NoZOrder)) XRaiseWindow(dpy_, w);
    if (flags & swp::ShowWindow) XMapWindow(dpy_, w);
    bool ok = syncedWithoutError(dpy_, mark);
    // withdraw stands first in the expression so that the window is hidden even if an earlier step
    // failed; the result still reports that failure.
    if (flags & swp::HideWindow) ok = withdraw(w) && ok;
    return ok;
}

bool X11WindowSystem::bringWindowToTop(Hwnd w) {
    ErrorScope scope(dpy_);
    if (!validHandle(w) || !exists(w)) return false;
    int mark = gErrorCount;
    XRaiseWindow(dpy_, w);
    return syncedWithoutError(dpy_, mark);
}

// The window manager is asked when it supports activation, with 2 marking a request made for the
// user. True then means only that the request was sent, and the manager may still decide
// otherwise.
bool X11WindowSystem::setForegroundWindow(Hwnd w) {
    ErrorScope scope(dpy_);
    if (!validHandle(w) || !exists(w)) return false;
    if (netSupported(atoms_->NET_ACTIVE_WINDOW))
        return sendClientMessage(w, atoms_->NET_ACTIVE_WINDOW, 2, CurrentTime, 0, 0, 0, true);
    int mark = gErrorCount;
    XRaiseWindow(dpy_, w);
    // Focusing a window that is not viewable raises an X error, which the sync turns into false.
    // If the window later disappears, the focus passes to its parent.
    XSetInputFocus(dpy_, w, RevertToParent, CurrentTime);
    return syncedWithoutError(dpy_, mark);
}

Hwnd X11WindowSystem::foregroundWindow() {
    ErrorScope scope(dpy_);
    if (netSupported(atoms_->NET_ACTIVE_WINDOW)) {
        auto active = cardinals(root_, atoms_->NET_ACTIVE_WINDOW, XA_WINDOW);
        // A value of 0 is returned as it is: the window manager says that no window is active, and
        // the input focus is not consulted.
        if (!active.empty()) return static_cast<Hwnd>(static_cast<unsigned long>(active[0]));
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    // None and PointerRoot are special values and not windows. A real focus often lies on an inner
    // window, so it is traced up to its top-level.
    if (focus == None || focus == PointerRoot || focus == root_) return 0;
    return topLevelOf(focus, windowManagerRunning());
}

// Translates a Windows virtual key into one or more keysyms and answers true if any of them is
// held, so either Shift key counts. Keys outside the table give false.
bool X11WindowSystem::isKeyDown(int virtualKey) {
    ErrorScope scope(dpy_);
    std::vector<KeySym> syms;
    switch (virtualKey) {
    case vk::Shift:
        syms = {XK_Shift_L, XK_Shift_R};
        break;
    case vk::Control:
        syms = {XK_Control_L, XK_Control_R};
        break;
    case vk::Menu:
        syms = {XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R, XK_ISO_Level3_Shift};
        break;
    case 0x08:
        syms = {XK_BackSpace};
        break;
    case 0x09:
        syms = {XK_Tab};
        break;
    case 0x0D:
        syms = {XK_Return};
        break;
    case 0x1B:
        syms = {XK_Escape};
        break;
    case 0x20:
        syms = {XK_space};
        break;
    default:
        if (virtualKey >= '0' && virtualKey <= '9') syms = {static_cast<KeySym>(XK_0 + (virtualKey - '0'))};
        // Letters map to the lower-case keysyms: 'C' is 2 past 'A' and gives XK_c. In the same way
        // 0x74 below is 4 past 0x70 and gives F5; the range ends at F24.
        if (virtualKey >= 'A' && virtualKey <= 'Z') syms = {static_cast<KeySym>(XK_a + (virtualKey - 'A'))};
        if (virtualKey >= 0x70 && virtualKey <= 0x87) syms = {static_cast<KeySym>(XK_F1 + (virtualKey - 0x70))};
        break;
    }
    if (syms.empty()) return false;
    char keys[32] = {};
    XQueryKeymap(dpy_, keys);
    for (KeySym s : syms) {
        KeyCode code = XKeysymToKeycode(dpy_, s);
        // The server reports 256 keys as one bit each: keycode 38 is bit 6 of byte 4. A code of 0
        // means that the keyboard has no such key.
        if (code && (keys[code / 8] & (1 << (code % 8)))) return true;
    }
    return false;
}

TPoint X11WindowSystem::cursorPos() {
    ErrorScope scope(dpy_);
    Window r, c;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(dpy_, root_, &r, &c, &rx, &ry, &wx, &wy, &mask);
    return TPoint{rx, ry};
}

// Read from what Xlib holds for the connection, with no request to the server, so no ErrorScope is
// needed.
TSize X11WindowSystem::screenSize() {
    return TSize{DisplayWidth(dpy_, screen_), DisplayHeight(dpy_, screen_)};
}

// Derives the panel from the work area first and looks for a dock window only when that gives no
// strip. nullopt means that neither was found.
std::optional<TRect> X11WindowSystem::taskbarRect() {
    ErrorScope scope(dpy_);
    TSize s = screenSize();
    if (netSupported(atoms_->NET_WORKAREA)) {
        auto wa = cardinals(root_, atoms_->NET_WORKAREA, XA_CARDINAL);
        if (wa.size() >= 4) {
            // Only the first four numbers, the first desktop's area, are used. On a 1920 by 1080
            // screen a work area of 0,0 with 1920 by 1040 gives the strip 0,1040 to 1920,1080.
            // Bottom is tried first, then top, left and right, and the first gap wins.
            long x = wa[0], y = wa[1], w = wa[2], h = wa[3];
            // The strip the work area leaves free is where the panel sits.
            if (y + h < s.Height) return TRect{0, static_cast<int>(y + h), s.Width, s.Height};
            if (y > 0) return TRect{0, 0, s.Width, static_cast<int>(y)};
            if (x > 0) return TRect{0, 0, static_cast<int>(x), s.Height};
            if (x + w < s.Width) return TRect{static_cast<int>(x + w), 0, s.Width, s.Height};
        }
    }
    for (Hwnd w : topLevelWindows()) {
        auto types = atomList(w, atoms_->NET_WM_WINDOW_TYPE);
        if (std::find(types.begin(), types.end(), atoms_->NET_WM_WINDOW_TYPE_DOCK) == types.end()) continue;
        XWindowAttributes a;
        // A hidden panel does not count. The windows come topmost first, so the uppermost visible
        // dock is the one reported.
        if (!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable) continue;
        return windowRect(w);
    }
    return std::nullopt;
}

TImage X11WindowSystem::captureScreenRect(const TRect& r) {
    ErrorScope scope(dpy_);
    TImage img;
    // Widened before subtracting, so that extreme coordinates do not wrap. More than 67,108,864
    // pixels, the area of 8192 by 8192, gives an empty image, as does an empty rectangle.
    long long w = static_cast<long long>(r.Right) - r.Left, h = static_cast<long long>(r.Bottom) - r.Top;
    if (w <= 0 || h <= 0 || w * h > (1LL << 26)) return img;
    img.Width = static_cast<int>(w);
    img.Height = static_cast<int>(h);
    // What lies outside the screen comes out black, as a copy from the screen would.
    img.Pixels.assign(static_cast<std::size_t>(w * h), 0xFF000000u);
    TSize s = screenSize();
    // XGetImage fails for an area that leaves the screen, so only the overlap is fetched. A
    // rectangle wholly outside stays black.
    int x0 = std::max(r.Left, 0), y0 = std::max(r.Top, 0);
    int x1 = std::min(r.Right, s.Width), y1 = std::min(r.Bottom, s.Height);
    if (x0 >= x1 || y0 >= y1) return img;
    XImage* xi = XGetImage(dpy_, root_, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                           AllPlanes, ZPixmap);
    // An empty image signals failure, in contrast to the black one for an area off the screen.
    if (!xi) return TImage{};
    bool direct = xi->bits_per_pixel == 32 && xi->red_mask == 0xff0000 && xi->green_mask == 0xff00 &&
                  xi->blue_mask == 0xff && xi->byte_order == LSBFirst;
    for (int y = y0; y < y1; ++y) {
        // The offset places the overlap inside the larger image: with Left at -10, x0 is 0 and the
        // first fetched pixel goes to column 10.
        std::uint32_t* dst = &img.Pixels[static_cast<std::size_t>(y - r.Top) * img.Width + (x0 - r.Left)];
        if (direct) {
            const char* row = xi->data + static_cast<std::size_t>(y - y0) * xi->bytes_per_line;
            for (int x = 0; x < x1 - x0; ++x) {
                std::uint32_t p;
                std::memcpy(&p, row + 4 * x, 4);
                // The top byte of such a pixel is not colour, so it is replaced by full opacity.
                dst[x] = 0xFF000000u | (p & 0xFFFFFFu);
            }
            continue;
        }
        for (int x = 0; x < x1 - x0; ++x) {
            // For other depths and byte orders XGetPixel unpacks the value and channel brings each
            // colour to 8 bits; slower, but independent of the layout.
            unsigned long p = XGetPixel(xi, x, y - y0);
            dst[x] = 0xFF000000u | (channel(p, xi->red_mask) << 16) | (channel(p, xi->green_mask) << 8) |
                     channel(p, xi->blue_mask);
        }
    }
    XDestroyImage(xi);
    return img;
}

} // namespace pw::platform
