#include "platform/linux/x11/X11WindowSystem.h"

#include "base/TextUtil.h"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <thread>
#include <utility>
#include <xcb/xcb.h>

namespace pw::platform {

namespace {

// X errors arrive through one process-wide handler. While one of our calls runs, errors
// on our connection are noted (with the failing resource) instead of ending the process;
// errors of other connections go to whoever handled them before.
Display* gScopeDisplay = nullptr;
std::vector<unsigned long> gFailedIds;
XErrorHandler gOuterHandler = nullptr;
int gScopeDepth = 0;

int onXError(Display* d, XErrorEvent* e) {
    if (d == gScopeDisplay) {
        if (gFailedIds.size() < 100000) gFailedIds.push_back(e->resourceid);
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
        if (gScopeDepth++ == 0) {
            gOuterHandler = previous;
            gFailedIds.clear();
        }
        gScopeDisplay = d;
    }
    ~ErrorScope() {
        gScopeDisplay = savedDisplay_;
        if (--gScopeDepth == 0) XSetErrorHandler(gOuterHandler);
    }
    ErrorScope(const ErrorScope&) = delete;
    ErrorScope& operator=(const ErrorScope&) = delete;

  private:
    Display* savedDisplay_;
};

std::size_t ErrorMark() {
    return gFailedIds.size();
}

// Syncs and tells whether the requests since `mark` raised no error about window `w`. Errors
// about other windows (a watch on one that has just gone) do not count.
bool syncedWithoutError(Display* d, std::size_t mark, unsigned long w) {
    XSync(d, False);
    for (std::size_t i = mark; i < gFailedIds.size(); ++i)
        if (gFailedIds[i] == w) return false;
    return true;
}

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
    if (bits >= 8) return static_cast<std::uint32_t>(v >> (bits - 8));
    return static_cast<std::uint32_t>(v * 255 / m);
}

} // namespace

struct X11WindowSystem::Atoms {
    Atom WM_STATE, WM_PROTOCOLS, WM_DELETE_WINDOW, NET_WM_PING, NET_WM_NAME, UTF8_STRING, NET_WM_PID, NET_WM_STATE,
        NET_WM_STATE_MAXIMIZED_VERT, NET_WM_STATE_MAXIMIZED_HORZ, NET_WM_STATE_HIDDEN, NET_ACTIVE_WINDOW,
        NET_SUPPORTING_WM_CHECK, NET_SUPPORTED, NET_WORKAREA, NET_WM_WINDOW_TYPE, NET_WM_WINDOW_TYPE_DOCK, PW_WM_QUIT,
        PW_WM_SIZE, PW_MESSAGE, NET_CLIENT_LIST;
};

// What is known of one window; each part is read once and kept until the server reports a
// change to it.
struct X11WindowSystem::Node {
    XWindow parent = 0; // 0: not known
    bool watched = false;
    bool kidsValid = false, classValid = false, textValid = false, stateValid = false, protocolsValid = false,
         attrsValid = false, subtreeRead = false;
    std::vector<XWindow> kids; // stacking order, bottom first
    std::string cls;
    std::string instance;
    std::optional<std::string> text;
    long wmState = -1;
    std::vector<XAtom> protocols;
    bool overrideRedirect = false;
    bool mapped = false; // with the attributes
    bool netStateValid = false;
    std::vector<XAtom> netState; // _NET_WM_STATE
    // Changed whenever its text, class or children, or those of a window inside it, change.
    std::uint64_t stamp = 0;
    // Position (outer corner, relative to the parent) and size, as the parent sees them.
    bool geometryValid = false;
    int x = 0, y = 0, width = 0, height = 0, border = 0;
};

struct X11WindowSystem::PingState {
    long serial = 0;
    bool outstanding = false;
    bool everAnswered = false;
    // A question went unanswered for the hung time-out: hung until the next answer, so a
    // question sent again meanwhile does not make it look answered for a moment.
    bool hung = false;
    std::chrono::steady_clock::time_point sent, answered;
};

namespace {

// Structure of the window itself, its children, and its properties: enough to keep every
// cached part true.
constexpr long kWatchMask = StructureNotifyMask | SubstructureNotifyMask | PropertyChangeMask;
// A caller that hands in ever new handles must not make the cache grow without end.
constexpr std::size_t kMaxNodes = 100000;
// How deep below a new top-level window the address chains of both browser kinds reach.
constexpr int kSubtreeDepth = 5;

// The reply of a request; `gone` set when the server answered with an error (the window went).
template <class Cookie, class Reply>
std::unique_ptr<Reply, decltype(&std::free)>
TakeReply(Reply* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* c, Cookie cookie,
          bool& gone) {
    xcb_generic_error_t* err = nullptr;
    Reply* r = read(c, cookie, &err);
    if (err) {
        gone = true;
        std::free(err);
    }
    return {r, &std::free};
}

std::vector<long> Longs(const xcb_get_property_reply_t* r) {
    std::vector<long> out;
    if (!r || r->format != 32) return out;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    const int n = xcb_get_property_value_length(r) / 4;
    out.assign(v, v + n);
    return out;
}

} // namespace

std::unique_ptr<X11WindowSystem> X11WindowSystem::create(const char* displayName, std::string& error) {
    Display* d = XOpenDisplay(displayName);
    if (!d) {
        const char* name = displayName ? displayName : XDisplayName(nullptr);
        error = std::string("Cannot open the X display \"") + (name ? name : "") + "\"";
        return nullptr;
    }
    return std::unique_ptr<X11WindowSystem>(new X11WindowSystem(d));
}

namespace {
void (*gDisplayLost)() = nullptr;

int onXIOError(Display*) {
    if (auto lost = std::exchange(gDisplayLost, nullptr)) lost();
    return 0; // Xlib ends the process when this returns
}
} // namespace

void SetDisplayLostHandler(void (*handler)()) {
    gDisplayLost = handler;
    XSetIOErrorHandler(handler ? onXIOError : nullptr);
}

std::unique_ptr<WindowSystem> createX11WindowSystem(std::string& error) {
    return X11WindowSystem::create(nullptr, error);
}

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
    XInternAtoms(dpy_, const_cast<char**>(names), count, False, values);
    std::memcpy(atoms_.get(), values, sizeof values);
    ErrorScope scope(dpy_);
    watch(root_);
    int opcode = 0, firstEvent = 0, firstError = 0;
    if (XQueryExtension(dpy_, "XInputExtension", &opcode, &firstEvent, &firstError)) {
        // From 2.1 on raw events reach the root also while another client grabs the pointer.
        int major = 2, minor = 1;
        if (XIQueryVersion(dpy_, &major, &minor) == Success && (major > 2 || (major == 2 && minor >= 1)))
            xiOpcode_ = opcode;
    }
    XSync(dpy_, False);
}

X11WindowSystem::~X11WindowSystem() {
    {
        // Errors of requests not waited for may still be on their way.
        ErrorScope scope(dpy_);
        XSync(dpy_, False);
    }
    XCloseDisplay(dpy_);
}

bool X11WindowSystem::validHandle(Hwnd w) const {
    return w != 0 && w <= 0x1FFFFFFFu;
}

int X11WindowSystem::changeDescriptor() {
    return ConnectionNumber(dpy_);
}

std::uint64_t X11WindowSystem::contentStamp(Hwnd w) {
    // No read of the socket: a report still unread changes the stamp when it is read, before
    // any part it is about is read again.
    if (!validHandle(w)) return 0;
    const Node* n = known(static_cast<XWindow>(w));
    return n && n->watched ? n->stamp : 0;
}

bool X11WindowSystem::takeChanges() {
    ErrorScope scope(dpy_);
    // The answers to pings sent in the background come back one by one, and waking for each
    // costs both sides more than the rest of an idle second: sleeping through the burst,
    // they are read in one go.
    if (backgroundPingsSent_) {
        const auto settled = *backgroundPingsSent_ + std::chrono::milliseconds(kAnswerSettleMs);
        backgroundPingsSent_.reset();
        if (std::chrono::steady_clock::now() < settled) std::this_thread::sleep_until(settled);
    }
    drainAll();
    return std::exchange(changes_, false);
}

void X11WindowSystem::drain() {
    // Reading the socket costs a system call, and a refresh makes hundreds of calls in a
    // row: within a moment of the last read, the reports already read are enough.
    const auto now = std::chrono::steady_clock::now();
    const bool read = now - lastRead_ >= std::chrono::milliseconds(2);
    if (read) lastRead_ = now;
    // Flushes first: a watch that never left the buffer would leave the cache blind.
    while (XEventsQueued(dpy_, read ? QueuedAfterFlush : QueuedAlready) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        handleEvent(ev);
    }
}

void X11WindowSystem::drainAll() {
    lastRead_ = {};
    drain();
}

X11WindowSystem::Node* X11WindowSystem::known(XWindow w) {
    auto it = nodes_.find(w);
    return it == nodes_.end() ? nullptr : &it->second;
}

void X11WindowSystem::forget(XWindow w) {
    if (w == root_) return;
    ++generation_;
    nodes_.erase(w);
    pings_.erase(w);
}

X11WindowSystem::Node& X11WindowSystem::watch(XWindow w) {
    if (nodes_.size() >= kMaxNodes && !nodes_.count(w)) {
        // Starting over is safe: every part is read again when asked for.
        Node rootNode = std::move(nodes_[root_]);
        nodes_.clear();
        ++generation_;
        rootNode.kidsValid = false;
        nodes_.emplace(root_, std::move(rootNode));
    }
    Node& n = nodes_[w];
    if (!n.watched) {
        n.watched = true;
        n.stamp = ++stamps_;
        XSelectInput(dpy_, w, kWatchMask);
    }
    return n;
}

void X11WindowSystem::touch(XWindow w) {
    const std::uint64_t stamp = ++stamps_;
    // Nesting is shallow; the bound only guards against a parent link gone wrong.
    Node* n = known(w);
    for (int depth = 0; n && depth < 64; ++depth) {
        n->stamp = stamp;
        n = n->parent && n->parent != root_ ? known(n->parent) : nullptr;
    }
}

void X11WindowSystem::touchTree(XWindow w) {
    touch(w);
    const std::uint64_t stamp = stamps_;
    std::vector<XWindow> level{w};
    for (int depth = 0; depth <= kSubtreeDepth && !level.empty(); ++depth) {
        std::vector<XWindow> next;
        for (XWindow x : level)
            if (Node* n = known(x)) {
                n->stamp = stamp;
                if (n->kidsValid) next.insert(next.end(), n->kids.begin(), n->kids.end());
            }
        level.swap(next);
    }
}

void X11WindowSystem::handleEvent(const XEvent& ev) {
    // A window's title, class or place changes its own parts alone; the list of top-level
    // windows is made again only when windows come, go, move between parents or restack.
    auto dropKids = [this](XWindow w) {
        ++generation_;
        if (Node* n = known(w)) {
            n->kidsValid = false;
            touch(w);
        }
    };
    auto dropGeometry = [this](XWindow w) {
        if (Node* n = known(w)) n->geometryValid = false;
    };
    // The list reads the attributes of the root's children alone (whether the manager frames them).
    auto dropAttrs = [this](XWindow w) {
        Node* n = known(w);
        if (!n || n->parent == root_ || n->parent == 0) ++generation_;
        if (n) n->attrsValid = false;
    };
    // Whether a configured window is no longer where its parent's list has it: a move or a
    // resize alone leaves the order as it was.
    auto restacked = [this](XWindow parent, XWindow w, XWindow above) {
        const Node* p = known(parent);
        if (!p || !p->kidsValid) return true;
        const auto it = std::find(p->kids.begin(), p->kids.end(), w);
        if (it == p->kids.end()) return true;
        return (it == p->kids.begin() ? XWindow(None) : *(it - 1)) != above;
    };
    switch (ev.type) {
    case CreateNotify:
        // Not news yet: a program names and fills its window before it shows it.
        dropKids(ev.xcreatewindow.parent);
        break;
    case DestroyNotify:
        if (ev.xdestroywindow.event != ev.xdestroywindow.window) dropKids(ev.xdestroywindow.event);
        if (Node* n = known(ev.xdestroywindow.window)) dropKids(n->parent);
        forget(ev.xdestroywindow.window);
        ++generation_;
        break;
    case ReparentNotify: {
        const XReparentEvent& r = ev.xreparent;
        ++generation_;
        if (Node* n = known(r.window)) {
            dropKids(n->parent);
            n->parent = r.parent;
            n->geometryValid = false;
            n->attrsValid = false;
        }
        if (r.event != r.window) dropKids(r.event);
        dropKids(r.parent);
        // A manager that goes gives its windows back to the root; one that comes takes them.
        if (r.parent == root_ || (r.event == root_ && reparenting_ != 1)) reparenting_ = -1;
        changes_ = true;
        break;
    }
    case ConfigureNotify:
        // A restack changes the order of the parent's children.
        if (ev.xconfigure.event != ev.xconfigure.window &&
            restacked(ev.xconfigure.event, ev.xconfigure.window, ev.xconfigure.above))
            dropKids(ev.xconfigure.event);
        dropGeometry(ev.xconfigure.window);
        break;
    case GravityNotify:
        dropGeometry(ev.xgravity.window);
        break;
    case UnmapNotify:
        dropAttrs(ev.xunmap.window);
        // Whether it is shown is part of what a listing reads of every window inside.
        touchTree(ev.xunmap.window);
        break;
    case CirculateNotify:
        if (ev.xcirculate.event != ev.xcirculate.window) dropKids(ev.xcirculate.event);
        break;
    case MapNotify:
        dropAttrs(ev.xmap.window);
        touchTree(ev.xmap.window);
        changes_ = true;
        break;
    case PropertyNotify: {
        Node* n = known(ev.xproperty.window);
        const Atom a = ev.xproperty.atom;
        if (a == XA_WM_NAME || a == atoms_->NET_WM_NAME) {
            if (n) {
                n->textValid = false;
                touch(ev.xproperty.window);
            }
            changes_ = true;
        } else if (a == XA_WM_CLASS) {
            if (n) {
                n->classValid = false;
                touch(ev.xproperty.window);
            }
            changes_ = true;
        } else if (a == atoms_->WM_STATE) {
            if (n) n->stateValid = false;
            ++generation_;
            touch(ev.xproperty.window);
            changes_ = true;
        } else if (a == atoms_->WM_PROTOCOLS) {
            if (n) n->protocolsValid = false;
        } else if (a == atoms_->NET_WM_STATE) {
            if (n) n->netStateValid = false;
        } else if (ev.xproperty.window == root_ && a == atoms_->NET_SUPPORTING_WM_CHECK) {
            reparenting_ = -1;
            ++generation_;
        }
        break;
    }
    case GenericEvent:
        if (ev.xcookie.extension == xiOpcode_ && ev.xcookie.evtype == XI_RawMotion) {
            pointerMoved_ = true;
            // One report is enough until the position is asked again: a moving mouse would
            // otherwise wake us hundreds of times a second.
            if (rawMotionSelected_) selectRawMotion(false);
        }
        break;
    case ClientMessage:
        if (ev.xclient.message_type == atoms_->WM_PROTOCOLS &&
            static_cast<Atom>(ev.xclient.data.l[0]) == atoms_->NET_WM_PING) {
            auto it = pings_.find(static_cast<XWindow>(ev.xclient.data.l[2]));
            if (it != pings_.end() && it->second.outstanding && it->second.serial == ev.xclient.data.l[1]) {
                // Its address can be read now.
                if (it->second.hung || !it->second.everAnswered) touch(it->first);
                it->second.outstanding = false;
                it->second.hung = false;
                it->second.everAnswered = true;
                it->second.answered = std::chrono::steady_clock::now();
            }
        }
        break;
    default:
        break;
    }
}

unsigned X11WindowSystem::missingParts(const Node& n, unsigned parts) {
    unsigned missing = 0;
    if ((parts & kKids) && !n.kidsValid) missing |= kKids;
    if ((parts & kClass) && !n.classValid) missing |= kClass;
    if ((parts & kText) && !n.textValid) missing |= kText;
    if ((parts & kState) && (!n.stateValid || !n.protocolsValid)) missing |= kState;
    if ((parts & kAttrs) && !n.attrsValid) missing |= kAttrs;
    if ((parts & kGeometry) && !n.geometryValid) missing |= kGeometry;
    if ((parts & kNetState) && !n.netStateValid) missing |= kNetState;
    return missing;
}

void X11WindowSystem::prefetch(const std::vector<XWindow>& ws, unsigned parts) {
    struct Pending {
        XWindow w;
        std::optional<xcb_query_tree_cookie_t> tree;
        std::optional<xcb_get_window_attributes_cookie_t> attrs;
        std::optional<xcb_get_geometry_cookie_t> geometry;
        std::optional<xcb_get_property_cookie_t> cls, netName, name, state, protocols, netState;
    };
    std::vector<Pending> pending;
    // Watch before reading, so that no change between the read and the watch goes unseen.
    for (XWindow w : ws) {
        if (!w) continue;
        if (missingParts(watch(w), parts)) pending.push_back({w, {}, {}, {}, {}, {}, {}, {}, {}, {}});
    }
    if (pending.empty()) return;
    ++reads_;
    xcb_connection_t* c = XGetXCBConnection(dpy_);
    XFlush(dpy_);
    // Every request of the level goes out before the first reply is awaited.
    for (Pending& p : pending) {
        const Node& n = nodes_[p.w];
        const auto w = static_cast<xcb_window_t>(p.w);
        const unsigned want = missingParts(n, parts);
        if (want & kKids) p.tree = xcb_query_tree(c, w);
        if (want & kClass) p.cls = xcb_get_property(c, 0, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 1024);
        if (want & kText) {
            p.netName = xcb_get_property(c, 0, w, static_cast<xcb_atom_t>(atoms_->NET_WM_NAME),
                                         static_cast<xcb_atom_t>(atoms_->UTF8_STRING), 0, 65536);
            p.name = xcb_get_property(c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 65536);
        }
        if ((want & kState) && !n.stateValid)
            p.state = xcb_get_property(c, 0, w, static_cast<xcb_atom_t>(atoms_->WM_STATE),
                                       static_cast<xcb_atom_t>(atoms_->WM_STATE), 0, 2);
        if ((want & kState) && !n.protocolsValid)
            p.protocols =
                xcb_get_property(c, 0, w, static_cast<xcb_atom_t>(atoms_->WM_PROTOCOLS), XCB_ATOM_ATOM, 0, 256);
        if (want & kAttrs) p.attrs = xcb_get_window_attributes(c, w);
        if (want & kGeometry) p.geometry = xcb_get_geometry(c, w);
        if (want & kNetState)
            p.netState =
                xcb_get_property(c, 0, w, static_cast<xcb_atom_t>(atoms_->NET_WM_STATE), XCB_ATOM_ATOM, 0, 4096);
    }
    auto reply = [c](xcb_get_property_cookie_t cookie, bool& gone) {
        return TakeReply(xcb_get_property_reply, c, cookie, gone);
    };
    // An ATOM list (WM_PROTOCOLS, _NET_WM_STATE); empty when absent or of another type.
    auto atomList = [&reply](xcb_get_property_cookie_t cookie, bool& gone) {
        std::vector<XAtom> out;
        auto r = reply(cookie, gone);
        if (r && r->type == XCB_ATOM_ATOM)
            for (long a : Longs(r.get()))
                out.push_back(static_cast<XAtom>(a));
        return out;
    };
    std::vector<XWindow> vanished;
    for (Pending& p : pending) {
        bool gone = false;
        Node node = nodes_[p.w];
        if (p.tree) {
            if (auto r = TakeReply(xcb_query_tree_reply, c, *p.tree, gone)) {
                const xcb_window_t* k = xcb_query_tree_children(r.get());
                node.kids.assign(k, k + xcb_query_tree_children_length(r.get()));
                node.parent = r->parent;
                node.kidsValid = true;
            }
        }
        if (p.attrs) {
            if (auto r = TakeReply(xcb_get_window_attributes_reply, c, *p.attrs, gone)) {
                node.overrideRedirect = r->override_redirect;
                node.mapped = r->map_state != XCB_MAP_STATE_UNMAPPED;
                node.attrsValid = true;
            }
        }
        if (p.geometry) {
            if (auto r = TakeReply(xcb_get_geometry_reply, c, *p.geometry, gone)) {
                node.x = r->x;
                node.y = r->y;
                node.width = r->width;
                node.height = r->height;
                node.border = r->border_width;
                node.geometryValid = true;
            }
        }
        if (p.cls) {
            auto r = reply(*p.cls, gone);
            node.cls.clear();
            node.instance.clear();
            if (r && r->format == 8) {
                // "name\0class\0": the class part is the class name.
                std::string both(static_cast<const char*>(xcb_get_property_value(r.get())),
                                 static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
                const auto zero = both.find('\0');
                node.instance = both.substr(0, zero);
                if (zero != std::string::npos) {
                    node.cls = both.substr(zero + 1);
                    if (const auto end = node.cls.find('\0'); end != std::string::npos) node.cls.resize(end);
                }
            }
            node.classValid = true;
        }
        if (p.netName) {
            auto net = reply(*p.netName, gone);
            auto name = reply(*p.name, gone);
            std::string out;
            if (net && net->type == atoms_->UTF8_STRING && net->format == 8) {
                out.assign(static_cast<const char*>(xcb_get_property_value(net.get())),
                           static_cast<std::size_t>(xcb_get_property_value_length(net.get())));
            } else if (name && name->format == 8 && name->type != XCB_NONE) {
                auto* v = static_cast<unsigned char*>(xcb_get_property_value(name.get()));
                const auto len = static_cast<std::size_t>(xcb_get_property_value_length(name.get()));
                if (name->type == XCB_ATOM_STRING) {
                    out = latin1ToUtf8(v, len);
                } else if (name->type == atoms_->UTF8_STRING) {
                    out.assign(reinterpret_cast<char*>(v), len);
                } else {
                    // Compound text and the like need the converter.
                    XTextProperty tp{v, name->type, 8, len};
                    char** list = nullptr;
                    int count = 0;
                    if (Xutf8TextPropertyToTextList(dpy_, &tp, &list, &count) >= Success && list) {
                        for (int i = 0; i < count; ++i)
                            out += list[i];
                        XFreeStringList(list);
                    } else {
                        out.assign(reinterpret_cast<char*>(v), len);
                    }
                }
            }
            node.text = std::move(out);
            node.textValid = true;
        }
        if (p.state) {
            auto r = reply(*p.state, gone);
            const auto v = Longs(r.get());
            node.wmState = r && r->type == atoms_->WM_STATE && !v.empty() ? v[0] : -1;
            node.stateValid = true;
        }
        if (p.protocols) {
            node.protocols = atomList(*p.protocols, gone);
            node.protocolsValid = true;
        }
        if (p.netState) {
            node.netState = atomList(*p.netState, gone);
            node.netStateValid = true;
        }
        if (gone) {
            vanished.push_back(p.w);
            continue;
        }
        // A report read while waiting may have dropped a part meanwhile; it is read again then.
        Node& live = nodes_[p.w];
        if (p.tree && !live.kidsValid) {
            live.kids = node.kids;
            live.parent = node.parent;
            live.kidsValid = true;
        }
        if (p.attrs) {
            live.overrideRedirect = node.overrideRedirect;
            live.mapped = node.mapped;
            live.attrsValid = true;
        }
        if (p.geometry) {
            live.x = node.x;
            live.y = node.y;
            live.width = node.width;
            live.height = node.height;
            live.border = node.border;
            live.geometryValid = true;
        }
        if (p.cls && !live.classValid) {
            live.cls = node.cls;
            live.instance = node.instance;
            live.classValid = true;
        }
        if (p.netName && !live.textValid) {
            live.text = node.text;
            live.textValid = true;
        }
        if (p.state && !live.stateValid) {
            live.wmState = node.wmState;
            live.stateValid = true;
        }
        if (p.protocols && !live.protocolsValid) {
            live.protocols = node.protocols;
            live.protocolsValid = true;
        }
        if (p.netState && !live.netStateValid) {
            live.netState = node.netState;
            live.netStateValid = true;
        }
        if (p.tree)
            for (XWindow k : node.kids)
                nodes_[k].parent = p.w;
    }
    for (XWindow w : vanished)
        forget(w);
}

X11WindowSystem::Node* X11WindowSystem::read(XWindow w, unsigned parts) {
    // A refresh asks for cached parts thousands of times: one look-up, no batch.
    if (Node* n = known(w); n && n->watched && !missingParts(*n, parts)) return n;
    prefetch({w}, parts);
    return known(w);
}

const std::vector<X11WindowSystem::XWindow>* X11WindowSystem::kidsOf(XWindow w) {
    Node* n = read(w, kKids);
    return n && n->kidsValid ? &n->kids : nullptr;
}

std::string X11WindowSystem::classOf(XWindow w) {
    Node* n = read(w, kClass);
    return n ? n->cls : std::string();
}

std::optional<std::string> X11WindowSystem::textOf(XWindow w) {
    Node* n = read(w, kText);
    if (!n) return std::nullopt;
    return n->text;
}

long X11WindowSystem::wmStateOf(XWindow w) {
    Node* n = read(w, kState);
    return n ? n->wmState : -1;
}

bool X11WindowSystem::hasProtocol(XWindow w, XAtom protocol) {
    Node* n = read(w, kState);
    return n && std::find(n->protocols.begin(), n->protocols.end(), protocol) != n->protocols.end();
}

bool X11WindowSystem::exists(XWindow w) {
    if (!w) return false;
    // A window read since the server last reported it changed is there until it reports it gone.
    drainAll();
    prefetch({w}, kGeometry);
    const Node* n = known(w);
    return n && n->geometryValid;
}

std::vector<X11WindowSystem::XWindow> X11WindowSystem::chainOf(XWindow w) {
    std::vector<XWindow> chain;
    for (XWindow cur = w; cur != root_; cur = parentOf(cur)) {
        if (!cur || chain.size() > 64) return {};
        chain.push_back(cur);
    }
    return chain;
}

std::vector<X11WindowSystem::XAtom> X11WindowSystem::atomList(XWindow w, XAtom property) {
    std::vector<XAtom> out;
    for (long v : cardinals(w, property, XA_ATOM))
        out.push_back(static_cast<XAtom>(v));
    return out;
}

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

bool X11WindowSystem::windowManagerRunning() {
    // Known until the root reports a manager coming or going (its check property, windows
    // moving in or out of frames).
    if (reparenting_ < 0) {
        ++reads_;
        XWindowAttributes a;
        reparenting_ = XGetWindowAttributes(dpy_, root_, &a) && (a.all_event_masks & SubstructureRedirectMask);
    }
    return reparenting_ == 1;
}

bool X11WindowSystem::netSupported(XAtom a) {
    auto check = cardinals(root_, atoms_->NET_SUPPORTING_WM_CHECK, XA_WINDOW);
    if (check.empty() || !check[0]) return false;
    // A stale check window left by a window manager that died does not count.
    auto self = cardinals(static_cast<XWindow>(check[0]), atoms_->NET_SUPPORTING_WM_CHECK, XA_WINDOW);
    if (self.empty() || self[0] != check[0]) return false;
    auto supported = atomList(root_, atoms_->NET_SUPPORTED);
    return std::find(supported.begin(), supported.end(), a) != supported.end();
}

X11WindowSystem::XWindow X11WindowSystem::parentOf(XWindow w) {
    if (Node* n = known(w); n && n->parent) return n->parent;
    ++reads_;
    Window r, p, *kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(dpy_, w, &r, &p, &kids, &n)) return 0;
    if (kids) XFree(kids);
    return p;
}

X11WindowSystem::XWindow X11WindowSystem::topLevelOf(XWindow w, bool reparenting) {
    // Asked for every address window at every listing; what it depends on changes the generation.
    if (topOfGeneration_ != generation_ || topOfReparenting_ != reparenting) {
        topOf_.clear();
        topOfGeneration_ = generation_;
        topOfReparenting_ = reparenting;
    }
    if (auto it = topOf_.find(w); it != topOf_.end()) return it->second;
    const std::uint64_t readsBefore = reads_;
    const XWindow top = findTopLevelOf(w, reparenting);
    if (top && reads_ == readsBefore && topOfGeneration_ == generation_) topOf_.emplace(w, top);
    return top;
}

X11WindowSystem::XWindow X11WindowSystem::findTopLevelOf(XWindow w, bool reparenting) {
    std::vector<XWindow> chain;
    XWindow cur = w;
    while (cur && cur != root_) {
        chain.push_back(cur);
        cur = parentOf(cur);
        if (!cur || chain.size() > 64) return 0;
    }
    if (chain.empty()) return 0;
    if (reparenting) {
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            if (wmStateOf(*it) >= 0) return *it;
    }
    return chain.back();
}

bool X11WindowSystem::isTopLevel(XWindow w) {
    const XWindow p = parentOf(w);
    if (!p) return false;
    return p == root_ || wmStateOf(w) >= 0;
}

std::vector<Hwnd> X11WindowSystem::topLevelWindows() {
    ErrorScope scope(dpy_);
    drainAll();
    if (topLevelsGeneration_ == generation_) return topLevels_;
    const std::uint64_t readsBefore = reads_;
    std::vector<Hwnd> out = findTopLevelWindows();
    // Made from the cache alone, the list is what the next call would make again until a
    // report changes the cache; a list that needed reads is made once more to be sure.
    if (reads_ == readsBefore) {
        topLevels_ = out;
        topLevelsGeneration_ = generation_;
    }
    return out;
}

std::vector<Hwnd> X11WindowSystem::findTopLevelWindows() {
    std::vector<Hwnd> out;
    const auto* rootKids = kidsOf(root_);
    if (!rootKids) return out;
    const std::vector<XWindow> stack = *rootKids;
    const bool reparenting = windowManagerRunning();
    std::unordered_map<XWindow, XWindow> clientOfFrame;
    if (reparenting) {
        // Level by level for all frames at once: the round trips follow the depth of the
        // frames, not their number. Breadth first, as a frame holds its client a level or two down.
        // The children come with the rest of a level: a client's are read next anyway.
        // A frame whose stamp is what it was when its client was found holds the same client:
        // only new and changed frames are walked.
        constexpr unsigned kFrameParts = kState | kAttrs | kGeometry | kKids;
        std::vector<XWindow> walk;
        for (XWindow f : stack) {
            const Node* n = known(f);
            if (n && n->watched && !missingParts(*n, kFrameParts)) {
                if (n->overrideRedirect) continue;
                if (auto it = frameClients_.find(f); it != frameClients_.end() && it->second.first == n->stamp) {
                    if (it->second.second) clientOfFrame.emplace(f, it->second.second);
                    continue;
                }
            }
            walk.push_back(f);
        }
        prefetch(walk, kFrameParts);
        std::vector<std::pair<XWindow, XWindow>> level; // (frame, window below it)
        std::vector<std::pair<XWindow, std::uint64_t>> walked;
        for (XWindow f : walk) {
            const Node* n = known(f);
            if (n && !n->overrideRedirect) {
                level.emplace_back(f, f);
                walked.emplace_back(f, n->stamp);
            }
        }
        for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
            std::vector<XWindow> ws;
            for (const auto& [f, w] : level)
                ws.push_back(w);
            prefetch(ws, kState | kAttrs | kGeometry | kKids);
            std::vector<std::pair<XWindow, XWindow>> open;
            for (const auto& [f, w] : level) {
                if (clientOfFrame.count(f)) continue;
                // Read with the level just now; a window gone meanwhile has no entry.
                if (const Node* n = known(w); n && n->stateValid && n->wmState >= 0)
                    clientOfFrame.emplace(f, w);
                else
                    open.emplace_back(f, w);
            }
            std::vector<std::pair<XWindow, XWindow>> next;
            for (const auto& [f, w] : open) {
                if (clientOfFrame.count(f)) continue;
                if (const Node* n = known(w); n && n->kidsValid)
                    for (XWindow k : n->kids)
                        next.emplace_back(f, k);
            }
            level.swap(next);
        }
        if (frameClients_.size() > 2 * stack.size() + 64) frameClients_.clear();
        for (const auto& [f, stamp] : walked) {
            const auto c = clientOfFrame.find(f);
            frameClients_[f] = {stamp, c == clientOfFrame.end() ? XWindow(0) : c->second};
        }
    }
    out.reserve(stack.size());
    // The root lists its children bottom first.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        XWindow w = *it;
        if (reparenting) {
            const Node* n = known(w);
            if (!n) continue; // gone meanwhile
            if (auto c = clientOfFrame.find(w); c != clientOfFrame.end()) w = c->second;
        }
        out.push_back(w);
    }
    // What a refresh, judging and recording read next, for every window not read before, one
    // level at a time down to the address windows: captions, classes, children, whether
    // shown and where. The address itself comes with the rest; it is used only once the
    // window has answered.
    constexpr unsigned kEverything = kText | kClass | kState | kAttrs | kGeometry;
    std::vector<XWindow> level;
    for (Hwnd w : out)
        if (Node* n = known(w); !n || !n->subtreeRead) level.push_back(w);
    for (int depth = 0; depth <= kSubtreeDepth && !level.empty(); ++depth) {
        prefetch(level, depth < kSubtreeDepth ? kEverything | kKids : kEverything);
        if (depth == 0)
            for (XWindow w : level)
                if (Node* n = known(w)) n->subtreeRead = true;
        std::vector<XWindow> next;
        if (depth < kSubtreeDepth)
            for (XWindow w : level)
                if (const Node* n = known(w); n && n->kidsValid)
                    next.insert(next.end(), n->kids.begin(), n->kids.end());
        level.swap(next);
    }
    return out;
}

bool X11WindowSystem::isWindow(Hwnd w) {
    ErrorScope scope(dpy_);
    return validHandle(w) && exists(w);
}

std::string X11WindowSystem::className(Hwnd w) {
    ErrorScope scope(dpy_);
    if (!validHandle(w)) return {};
    drain();
    return classOf(w);
}

std::string X11WindowSystem::instanceName(Hwnd w) {
    ErrorScope scope(dpy_);
    if (!validHandle(w)) return {};
    drain();
    classOf(w);
    const Node* n = known(w);
    return n ? n->instance : std::string();
}

bool X11WindowSystem::isManagedClient(Hwnd w) {
    ErrorScope scope(dpy_);
    if (!validHandle(w)) return false;
    drain();
    return wmStateOf(w) >= 0;
}

bool X11WindowSystem::askToClose(Hwnd w) {
    ErrorScope scope(dpy_);
    drain();
    if (!validHandle(w) || !exists(w) || !hasProtocol(w, atoms_->WM_DELETE_WINDOW)) return false;
    return sendClientMessage(w, atoms_->WM_PROTOCOLS, static_cast<long>(atoms_->WM_DELETE_WINDOW), CurrentTime, 0, 0, 0,
                             false);
}

std::optional<std::string> X11WindowSystem::readText(XWindow w) {
    return textOf(w);
}

std::string X11WindowSystem::windowText(Hwnd w) {
    ErrorScope scope(dpy_);
    if (!validHandle(w)) return {};
    drain();
    return textOf(w).value_or(std::string());
}

std::optional<std::string> X11WindowSystem::timedWindowText(Hwnd w, std::uint32_t timeoutMs) {
    return timedWindowTexts({w}, timeoutMs).front();
}

void X11WindowSystem::sendPing(XWindow top, PingState& p) {
    p.serial = pingSerial_++;
    p.outstanding = true;
    p.sent = std::chrono::steady_clock::now();
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = top;
    ev.xclient.message_type = atoms_->WM_PROTOCOLS;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(atoms_->NET_WM_PING);
    ev.xclient.data.l[1] = p.serial;
    ev.xclient.data.l[2] = static_cast<long>(top);
    XSendEvent(dpy_, top, False, NoEventMask, &ev);
}

void X11WindowSystem::awaitPings(const std::vector<XWindow>& tops, std::uint32_t timeoutMs) {
    const int fd = ConnectionNumber(dpy_);
    XFlush(dpy_);
    for (;;) {
        drainAll();
        auto now = std::chrono::steady_clock::now();
        std::chrono::steady_clock::time_point until = now;
        bool waiting = false;
        for (XWindow top : tops) {
            auto it = pings_.find(top);
            if (it == pings_.end() || !it->second.outstanding) continue; // answered, or gone
            auto deadline = it->second.sent + std::chrono::milliseconds(timeoutMs);
            if (deadline <= now) continue;
            waiting = true;
            until = std::max(until, deadline);
        }
        if (!waiting) return;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count() + 1;
        pollfd p{fd, POLLIN, 0};
        poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    }
}

std::vector<std::optional<std::string>> X11WindowSystem::timedWindowTexts(const std::vector<Hwnd>& ws,
                                                                          std::uint32_t timeoutMs) {
    ErrorScope scope(dpy_);
    drainAll();
    std::vector<std::optional<std::string>> out(ws.size());
    std::vector<XWindow> owner(ws.size()); // 0: nothing to read
    std::vector<XWindow> asked;
    const bool reparenting = windowManagerRunning();
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (!validHandle(ws[i])) continue;
        XWindow top = topLevelOf(ws[i], reparenting);
        if (!top) continue;
        owner[i] = top;
        // A window without the protocol cannot be asked, so it is read directly.
        if (std::find(asked.begin(), asked.end(), top) == asked.end() && hasProtocol(top, atoms_->NET_WM_PING)) {
            sendPing(top, pings_[top]);
            asked.push_back(top);
        }
    }
    awaitPings(asked, timeoutMs);
    for (XWindow top : asked)
        if (auto it = pings_.find(top); it != pings_.end() && it->second.outstanding) it->second.hung = true;
    std::vector<XWindow> readable;
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (!owner[i]) continue;
        auto it = pings_.find(owner[i]);
        if (it != pings_.end() && it->second.outstanding) continue; // hung
        readable.push_back(ws[i]);
    }
    prefetch(readable, kText);
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (!owner[i]) continue;
        auto it = pings_.find(owner[i]);
        if (it != pings_.end() && it->second.outstanding) continue;
        out[i] = textOf(ws[i]);
    }
    return out;
}

std::vector<std::optional<std::string>>
X11WindowSystem::recentWindowTexts(const std::vector<Hwnd>& ws, std::uint32_t timeoutMs,
                                   const std::vector<std::uint32_t>& maxAgesMs) {
    ErrorScope scope(dpy_);
    drainAll();
    enum class Way { Skip, Direct, Known, Hung, Fresh };
    std::vector<Way> way(ws.size(), Way::Skip);
    std::vector<XWindow> owner(ws.size());
    std::vector<XWindow> fresh;
    const bool reparenting = windowManagerRunning();
    const auto now = std::chrono::steady_clock::now();
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (!validHandle(ws[i])) continue;
        const XWindow top = topLevelOf(ws[i], reparenting);
        if (!top) continue;
        owner[i] = top;
        if (!hasProtocol(top, atoms_->NET_WM_PING)) {
            way[i] = Way::Direct;
            continue;
        }
        PingState& p = pings_[top];
        if (p.outstanding && now - p.sent >= timeout) p.hung = true;
        const Node* n = known(ws[i]);
        if (!p.hung && (!p.everAnswered || !n || !n->textValid)) {
            // New or changed: this answer matters now, so it is awaited.
            way[i] = Way::Fresh;
            if (std::find(fresh.begin(), fresh.end(), top) == fresh.end()) {
                if (!p.outstanding) sendPing(top, p);
                fresh.push_back(top);
            }
            continue;
        }
        way[i] = p.hung ? Way::Hung : Way::Known;
        // Asked in the background once the answer is older than the caller wants; the answer
        // is collected by a later call. A question left unanswered is asked again, as a client
        // may have dropped it while it was busy.
        const auto maxAge = std::chrono::milliseconds(i < maxAgesMs.size() ? maxAgesMs[i] : 0);
        if (!p.outstanding ? now - p.answered >= maxAge : now - p.sent >= std::max(maxAge, timeout)) {
            sendPing(top, p);
            backgroundPingsSent_ = now;
        }
    }
    awaitPings(fresh, timeoutMs);
    std::vector<XWindow> readable;
    for (std::size_t i = 0; i < ws.size(); ++i) {
        if (way[i] == Way::Fresh) {
            auto it = pings_.find(owner[i]);
            if (it == pings_.end() || it->second.outstanding) {
                way[i] = Way::Hung;
                if (it != pings_.end()) it->second.hung = true;
            }
        }
        if (way[i] == Way::Direct || way[i] == Way::Known || way[i] == Way::Fresh) readable.push_back(ws[i]);
    }
    prefetch(readable, kText);
    std::vector<std::optional<std::string>> out(ws.size());
    for (std::size_t i = 0; i < ws.size(); ++i)
        if (way[i] == Way::Direct || way[i] == Way::Known || way[i] == Way::Fresh) out[i] = textOf(ws[i]);
    XFlush(dpy_);
    return out;
}

std::vector<Hwnd> X11WindowSystem::children(Hwnd parent) {
    ErrorScope scope(dpy_);
    std::vector<Hwnd> out;
    if (!validHandle(parent)) return out;
    drain();
    // Stacking order, bottom first: for windows nobody restacks, the order in which a program
    // built its parts.
    if (const auto* kids = kidsOf(parent)) out.assign(kids->begin(), kids->end());
    return out;
}

Hwnd X11WindowSystem::findChild(Hwnd parent, std::string_view cls, Hwnd after) {
    ErrorScope scope(dpy_);
    if (!validHandle(parent)) return 0;
    drain();
    const auto* found = kidsOf(parent);
    if (!found) return 0;
    const std::vector<XWindow> kids = *found;
    prefetch(kids, kClass);
    bool started = after == 0;
    for (XWindow k : kids) {
        if (!started) {
            started = k == after;
            continue;
        }
        if (const Node* n = read(k, kClass); n && SameText(n->cls, cls)) return k;
    }
    return 0;
}

ProcessId X11WindowSystem::processOf(Hwnd w) {
    ErrorScope scope(dpy_);
    drain();
    if (!validHandle(w)) return 0;
    XWindow top = topLevelOf(w, windowManagerRunning());
    if (!top) return 0;
    auto pid = cardinals(top, atoms_->NET_WM_PID, XA_CARDINAL);
    return pid.empty() || pid[0] <= 0 ? 0 : static_cast<ProcessId>(pid[0]);
}

bool X11WindowSystem::isVisible(Hwnd w) {
    ErrorScope scope(dpy_);
    drain();
    if (!validHandle(w)) return false;
    // Visible: the window and its parents up to the top-level are shown; a minimised
    // top-level still counts as shown.
    const std::vector<XWindow> chain = chainOf(w);
    if (chain.empty()) return false;
    prefetch(chain, kAttrs | kState);
    std::vector<bool> viewable(chain.size() + 1, true); // mapped up to the root
    for (std::size_t i = chain.size(); i-- > 0;) {
        const Node* n = known(chain[i]);
        if (!n || !n->attrsValid) return false; // gone
        viewable[i] = n->mapped && viewable[i + 1];
    }
    for (std::size_t i = 0; i < chain.size(); ++i) {
        if (viewable[i]) return true;
        const bool mapped = known(chain[i])->mapped;
        if (isTopLevel(chain[i])) return mapped || wmStateOf(chain[i]) == IconicState;
        if (!mapped) return false;
    }
    return false;
}

std::optional<TRect> X11WindowSystem::windowRect(Hwnd w) {
    ErrorScope scope(dpy_);
    if (!validHandle(w)) return std::nullopt;
    drain();
    const std::vector<XWindow> chain = chainOf(w);
    if (chain.empty()) return std::nullopt;
    prefetch(chain, kGeometry);
    // The inside of each window starts past its border, relative to the inside of its parent.
    int x = 0, y = 0;
    for (XWindow cur : chain) {
        const Node* n = known(cur);
        if (!n || !n->geometryValid) return std::nullopt;
        x += n->x + n->border;
        y += n->y + n->border;
    }
    const Node& n = *known(w);
    const int b = n.border;
    return TRect{x - b, y - b, x + n.width + b, y + n.height + b};
}

std::optional<TWindowPlacement> X11WindowSystem::placement(Hwnd w) {
    auto rect = windowRect(w);
    if (!rect) return std::nullopt;
    ErrorScope scope(dpy_);
    drain();
    prefetch({w}, kNetState);
    const Node* n = known(w);
    if (!n) return std::nullopt;
    const std::vector<XAtom> state = n->netState;
    auto has = [&](Atom a) { return std::find(state.begin(), state.end(), a) != state.end(); };
    bool minimised = wmStateOf(w) == IconicState || has(atoms_->NET_WM_STATE_HIDDEN);
    bool maximised = has(atoms_->NET_WM_STATE_MAXIMIZED_VERT) && has(atoms_->NET_WM_STATE_MAXIMIZED_HORZ);
    TWindowPlacement p;
    p.NormalPosition = *rect;
    if (minimised) {
        p.ShowCmd = ShowCommand::ShowMinimized;
        if (maximised) p.Flags = TWindowPlacement::WPF_RESTORETOMAXIMIZED;
    } else if (maximised) {
        p.ShowCmd = ShowCommand::ShowMaximized;
    }
    return p;
}

bool X11WindowSystem::sendClientMessage(XWindow w, XAtom type, long l0, long l1, long l2, long l3, long l4,
                                        bool toRoot, bool wait) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = w;
    ev.xclient.message_type = type;
    ev.xclient.format = 32;
    long data[5] = {l0, l1, l2, l3, l4};
    std::copy(data, data + 5, ev.xclient.data.l);
    const std::size_t mark = ErrorMark();
    if (toRoot)
        XSendEvent(dpy_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &ev);
    else
        XSendEvent(dpy_, w, False, NoEventMask, &ev);
    if (!wait) {
        // An error comes back with a later reply and is noted like any other.
        XFlush(dpy_);
        return true;
    }
    return syncedWithoutError(dpy_, mark, toRoot ? root_ : w);
}

bool X11WindowSystem::postMessage(Hwnd w, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    ErrorScope scope(dpy_);
    drain();
    if (!validHandle(w) || !exists(w)) return false;
    long wp = static_cast<long>(wParam), lp = static_cast<long>(lParam);
    switch (message) {
    case msg::WM_CLOSE:
        if (hasProtocol(w, atoms_->WM_DELETE_WINDOW))
            return sendClientMessage(w, atoms_->WM_PROTOCOLS, static_cast<long>(atoms_->WM_DELETE_WINDOW), CurrentTime,
                                     0, 0, 0, false, false);
        {
            // A window that cannot be asked to close is destroyed, as an unhandled close would.
            const std::size_t mark = ErrorMark();
            XDestroyWindow(dpy_, w);
            return syncedWithoutError(dpy_, mark, w);
        }
    case msg::WM_QUIT:
        return sendClientMessage(w, atoms_->PW_WM_QUIT, wp, lp, 0, 0, 0, false, false);
    case msg::WM_SIZE:
        return sendClientMessage(w, atoms_->PW_WM_SIZE, wp, lp, 0, 0, 0, false, false);
    default:
        return sendClientMessage(w, atoms_->PW_MESSAGE, static_cast<long>(message), wp, lp, 0, 0, false, false);
    }
}

void X11WindowSystem::broadcastMessage(std::uint32_t message) {
    ErrorScope scope(dpy_);
    for (Hwnd w : topLevelWindows())
        postMessage(w, message);
}

void X11WindowSystem::changeNetWmState(XWindow w, bool add, XAtom a1, XAtom a2) {
    // Source indication 2: asked for by the user's own tool, so the manager obeys.
    sendClientMessage(w, atoms_->NET_WM_STATE, add ? 1 : 0, static_cast<long>(a1), static_cast<long>(a2), 2, 0, true);
}

bool X11WindowSystem::withdraw(XWindow w) {
    const std::size_t mark = ErrorMark();
    if (isTopLevel(w))
        XWithdrawWindow(dpy_, w, screen_); // also tells the window manager
    else
        XUnmapWindow(dpy_, w);
    return syncedWithoutError(dpy_, mark, w);
}

bool X11WindowSystem::showWindow(Hwnd w, ShowCommand cmd) {
    ErrorScope scope(dpy_);
    drain();
    if (!validHandle(w) || !exists(w)) return false;
    bool ewmh = netSupported(atoms_->NET_WM_STATE);
    const std::size_t mark = ErrorMark();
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
    return syncedWithoutError(dpy_, mark, w);
}

bool X11WindowSystem::setWindowPos(Hwnd w, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                                   unsigned flags) {
    ErrorScope scope(dpy_);
    drain();
    if (!validHandle(w) || !exists(w)) return false;
    const std::size_t mark = ErrorMark();
    // X has no empty windows: a size of 0 becomes 1.
    unsigned width = static_cast<unsigned>(std::max(cx, 1)), height = static_cast<unsigned>(std::max(cy, 1));
    bool move = !(flags & swp::NoMove), size = !(flags & swp::NoSize);
    if (move && size)
        XMoveResizeWindow(dpy_, w, x, y, width, height);
    else if (move)
        XMoveWindow(dpy_, w, x, y);
    else if (size)
        XResizeWindow(dpy_, w, width, height);
    if (!(flags & swp::NoZOrder)) XRaiseWindow(dpy_, w);
    if (flags & swp::ShowWindow) XMapWindow(dpy_, w);
    bool ok = syncedWithoutError(dpy_, mark, w);
    if (flags & swp::HideWindow) ok = withdraw(w) && ok;
    return ok;
}

bool X11WindowSystem::bringWindowToTop(Hwnd w) {
    ErrorScope scope(dpy_);
    if (!validHandle(w) || !exists(w)) return false;
    const std::size_t mark = ErrorMark();
    XRaiseWindow(dpy_, w);
    return syncedWithoutError(dpy_, mark, w);
}

bool X11WindowSystem::setForegroundWindow(Hwnd w) {
    ErrorScope scope(dpy_);
    if (!validHandle(w) || !exists(w)) return false;
    if (netSupported(atoms_->NET_ACTIVE_WINDOW))
        return sendClientMessage(w, atoms_->NET_ACTIVE_WINDOW, 2, CurrentTime, 0, 0, 0, true);
    const std::size_t mark = ErrorMark();
    XRaiseWindow(dpy_, w);
    XSetInputFocus(dpy_, w, RevertToParent, CurrentTime);
    return syncedWithoutError(dpy_, mark, w);
}

Hwnd X11WindowSystem::foregroundWindow() {
    ErrorScope scope(dpy_);
    drain();
    if (netSupported(atoms_->NET_ACTIVE_WINDOW)) {
        auto active = cardinals(root_, atoms_->NET_ACTIVE_WINDOW, XA_WINDOW);
        if (!active.empty()) return static_cast<Hwnd>(static_cast<unsigned long>(active[0]));
    }
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    if (focus == None || focus == PointerRoot || focus == root_) return 0;
    return topLevelOf(focus, windowManagerRunning());
}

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
        if (virtualKey >= 'A' && virtualKey <= 'Z') syms = {static_cast<KeySym>(XK_a + (virtualKey - 'A'))};
        if (virtualKey >= 0x70 && virtualKey <= 0x87) syms = {static_cast<KeySym>(XK_F1 + (virtualKey - 0x70))};
        break;
    }
    if (syms.empty()) return false;
    char keys[32] = {};
    XQueryKeymap(dpy_, keys);
    for (KeySym s : syms) {
        KeyCode code = XKeysymToKeycode(dpy_, s);
        if (code && (keys[code / 8] & (1 << (code % 8)))) return true;
    }
    return false;
}

void X11WindowSystem::selectRawMotion(bool on) {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    if (on) XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllDevices, static_cast<int>(sizeof bits), bits};
    XISelectEvents(dpy_, root_, &mask, 1);
    rawMotionSelected_ = on;
}

TPoint X11WindowSystem::cursorPos() {
    ErrorScope scope(dpy_);
    if (xiOpcode_ >= 0) {
        drainAll();
        if (!pointerMoved_) return lastCursor_;
        // Selected before the position is read: a motion in between is reported, not lost.
        if (!rawMotionSelected_) selectRawMotion(true);
        pointerMoved_ = false;
    }
    Window r, c;
    int rx = 0, ry = 0, wx, wy;
    unsigned mask;
    XQueryPointer(dpy_, root_, &r, &c, &rx, &ry, &wx, &wy, &mask);
    lastCursor_ = TPoint{rx, ry};
    return lastCursor_;
}

TSize X11WindowSystem::screenSize() {
    return TSize{DisplayWidth(dpy_, screen_), DisplayHeight(dpy_, screen_)};
}

std::optional<TRect> X11WindowSystem::taskbarRect() {
    ErrorScope scope(dpy_);
    TSize s = screenSize();
    if (netSupported(atoms_->NET_WORKAREA)) {
        auto wa = cardinals(root_, atoms_->NET_WORKAREA, XA_CARDINAL);
        if (wa.size() >= 4) {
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
        if (!XGetWindowAttributes(dpy_, w, &a) || a.map_state != IsViewable) continue;
        return windowRect(w);
    }
    return std::nullopt;
}

TImage X11WindowSystem::captureScreenRect(const TRect& r) {
    ErrorScope scope(dpy_);
    TImage img;
    long long w = static_cast<long long>(r.Right) - r.Left, h = static_cast<long long>(r.Bottom) - r.Top;
    if (w <= 0 || h <= 0 || w * h > (1LL << 26)) return img;
    img.Width = static_cast<int>(w);
    img.Height = static_cast<int>(h);
    // What lies outside the screen comes out black, as a copy from the screen would.
    img.Pixels.assign(static_cast<std::size_t>(w * h), 0xFF000000u);
    TSize s = screenSize();
    int x0 = std::max(r.Left, 0), y0 = std::max(r.Top, 0);
    int x1 = std::min(r.Right, s.Width), y1 = std::min(r.Bottom, s.Height);
    if (x0 >= x1 || y0 >= y1) return img;
    XImage* xi = XGetImage(dpy_, root_, x0, y0, static_cast<unsigned>(x1 - x0), static_cast<unsigned>(y1 - y0),
                           AllPlanes, ZPixmap);
    if (!xi) return TImage{};
    bool direct = xi->bits_per_pixel == 32 && xi->red_mask == 0xff0000 && xi->green_mask == 0xff00 &&
                  xi->blue_mask == 0xff && xi->byte_order == LSBFirst;
    for (int y = y0; y < y1; ++y) {
        std::uint32_t* dst = &img.Pixels[static_cast<std::size_t>(y - r.Top) * img.Width + (x0 - r.Left)];
        if (direct) {
            const char* row = xi->data + static_cast<std::size_t>(y - y0) * xi->bytes_per_line;
            for (int x = 0; x < x1 - x0; ++x) {
                std::uint32_t p;
                std::memcpy(&p, row + 4 * x, 4);
                dst[x] = 0xFF000000u | (p & 0xFFFFFFu);
            }
            continue;
        }
        for (int x = 0; x < x1 - x0; ++x) {
            unsigned long p = XGetPixel(xi, x, y - y0);
            dst[x] = 0xFF000000u | (channel(p, xi->red_mask) << 16) | (channel(p, xi->green_mask) << 8) |
                     channel(p, xi->blue_mask);
        }
    }
    XDestroyImage(xi);
    return img;
}

} // namespace pw::platform
