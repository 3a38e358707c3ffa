/*
 * Opens X11 windows that carry the window classes, captions and child windows of Internet Explorer
 * or Netscape, and lets a controller drive them over stdin and stdout. After init has connected to
 * the display, run alternates between X events, which go to handleEvent, and input lines, which go
 * to command. Both paths work on windows_, the list of open browsers, and report what happened
 * through emit. A hung window puts its messages aside until it is released.
 */
#include "StandIn.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace iexplore {

namespace {

const char* const kIECaption = " - Microsoft Internet Explorer";
const char* const kNetscapeCaption = " - Netscape";
const unsigned long kBarGrey = 0xd4d0c8;
const unsigned long kPalette[] = {0x3366cc, 0xcc3333, 0x33aa55, 0xdd8800, 0x8844aa, 0x22aaaa, 0xaaaa22, 0xcc5599};

// Windows may go away under us (destroyed by the program); such errors are expected.
int ignoreXError(Display*, XErrorEvent*) {
    return 0;
}

} // namespace

StandIn::~StandIn() {
    // Null when init could not open the display; there is nothing else to free then.
    if (!dpy_) return;
    if (font_) XFreeFont(dpy_, font_);
    if (gc_) XFreeGC(dpy_, gc_);
    XCloseDisplay(dpy_);
}

bool StandIn::init(bool control, std::string& error) {
    control_ = control;
    dpy_ = XOpenDisplay(nullptr);
    if (!dpy_) {
        error = "cannot open display";
        return false;
    }
    // Takes the place of Xlib's default handler, which ends the process on a protocol error.
    XSetErrorHandler(ignoreXError);
    screen_ = DefaultScreen(dpy_);
    root_ = RootWindow(dpy_, screen_);
    wmProtocols_ = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    wmDelete_ = XInternAtom(dpy_, "WM_DELETE_WINDOW", False);
    netWmPing_ = XInternAtom(dpy_, "_NET_WM_PING", False);
    netWmName_ = XInternAtom(dpy_, "_NET_WM_NAME", False);
    netWmPid_ = XInternAtom(dpy_, "_NET_WM_PID", False);
    utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
    pwQuit_ = XInternAtom(dpy_, "_POPWARDEN_WM_QUIT", False);
    pwSize_ = XInternAtom(dpy_, "_POPWARDEN_WM_SIZE", False);
    pwMessage_ = XInternAtom(dpy_, "_POPWARDEN_MESSAGE", False);
    // Null when the server has no such font; the GC is then made without one and draw does
    // nothing.
    font_ = XLoadQueryFont(dpy_, "fixed");
    XGCValues gv{};
    gv.foreground = BlackPixel(dpy_, screen_);
    unsigned long mask = GCForeground;
    if (font_) {
        gv.font = font_->fid;
        mask |= GCFont;
    }
    gc_ = XCreateGC(dpy_, root_, mask, &gv);
    return true;
}

unsigned long StandIn::pixel(unsigned long rgb) {
    XColor c{};
    // Times 0x101 stretches 8 bits to the 16 that X uses: 0x33 becomes 0x3333 and 0xff becomes
    // 0xffff.
    c.red = static_cast<unsigned short>(((rgb >> 16) & 0xff) * 0x101);
    c.green = static_cast<unsigned short>(((rgb >> 8) & 0xff) * 0x101);
    c.blue = static_cast<unsigned short>((rgb & 0xff) * 0x101);
    c.flags = DoRed | DoGreen | DoBlue;
    if (XAllocColor(dpy_, DefaultColormap(dpy_, screen_), &c)) return c.pixel;
    return WhitePixel(dpy_, screen_);
}

bool StandIn::mapped(Window w) {
    XWindowAttributes a;
    // A mapped window under a hidden parent still counts (IsUnviewable), so layout works before
    // the frame is shown. A null or vanished window gives false.
    return w && XGetWindowAttributes(dpy_, w, &a) && a.map_state != IsUnmapped;
}

Window StandIn::child(Window parent, const char* cls, unsigned long bg, bool mapped) {
    Window w = XCreateSimpleWindow(dpy_, parent, 0, 0, 10, 10, 0, BlackPixel(dpy_, screen_), pixel(bg));
    XClassHint ch{const_cast<char*>("iexplore"), const_cast<char*>(cls)};
    XSetClassHint(dpy_, w, &ch);
    if (mapped) XMapWindow(dpy_, w);
    return w;
}

void StandIn::setText(Window w, const std::string& text) {
    XChangeProperty(dpy_, w, netWmName_, utf8_, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                    static_cast<int>(text.size()));
    // WM_NAME in the encoding older readers expect: Latin-1 where it fits, else compound text.
    XTextProperty tp{};
    char* list[] = {const_cast<char*>(text.c_str())};
    // Success means a full conversion. A positive result counts characters that did not fit, and
    // WM_NAME then gets the UTF-8 text itself.
    if (Xutf8TextListToTextProperty(dpy_, list, 1, XStdICCTextStyle, &tp) == Success) {
        XSetWMName(dpy_, w, &tp);
        XFree(tp.value);
    } else {
        XChangeProperty(dpy_, w, XA_WM_NAME, utf8_, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    }
}

void StandIn::setCaption(BrowserWindow& b) {
    std::string caption = b.Title + (b.kind == Kind::IE ? kIECaption : kNetscapeCaption);
    // Cuts the leading " - ", so an empty title leaves just "Netscape" or its counterpart.
    if (b.Title.empty()) caption = caption.substr(3);
    setText(b.Frame, caption);
}

BrowserWindow* StandIn::open(const OpenOptions& o) {
    auto b = std::make_unique<BrowserWindow>();
    b->Id = o.Id;
    b->kind = o.kind;
    b->Title = o.Title;
    b->Url = o.Url;
    // An Rgb of 0 means no colour was given; the hash then picks the same palette entry for the
    // same id throughout a run.
    b->Rgb = o.Rgb ? o.Rgb : kPalette[std::hash<std::string>{}(o.Id) % (sizeof kPalette / sizeof kPalette[0])];
    int w = std::clamp(o.W, 1, 10000), h = std::clamp(o.H, 1, 10000); // what an X window can be
    b->Frame = XCreateSimpleWindow(dpy_, root_, o.X, o.Y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                   BlackPixel(dpy_, screen_), pixel(b->Rgb));
    Window f = b->Frame;
    // StructureNotifyMask brings the resize and destroy events that handleEvent relies on,
    // ExposureMask the repaint requests.
    XSelectInput(dpy_, f, StructureNotifyMask | ExposureMask);

    XClassHint ch{const_cast<char*>("iexplore"), const_cast<char*>(o.kind == Kind::IE ? "IEFrame" : "Netscape")};
    // The properties from here on are set before the window is mapped, since a window manager
    // reads them when it starts managing the window.
    XSetClassHint(dpy_, f, &ch);
    // Static gravity: the position we are given is that of our own window, not of a frame.
    XSizeHints* sh = XAllocSizeHints();
    sh->flags = USPosition | USSize | PPosition | PSize | PWinGravity;
    sh->x = o.X;
    sh->y = o.Y;
    sh->width = w;
    sh->height = h;
    sh->win_gravity = StaticGravity;
    XSetWMNormalHints(dpy_, f, sh);
    XFree(sh);
    XWMHints* wh = XAllocWMHints();
    wh->flags = InputHint | StateHint;
    wh->input = True;
    wh->initial_state = NormalState;
    XSetWMHints(dpy_, f, wh);
    XFree(wh);
    std::vector<Atom> protocols;
    // Without WM_DELETE_WINDOW listed, a window manager has no agreed message for asking this
    // window to close.
    if (o.DeleteProtocol) protocols.push_back(wmDelete_);
    if (o.PingProtocol) protocols.push_back(netWmPing_);
    if (!protocols.empty()) XSetWMProtocols(dpy_, f, protocols.data(), static_cast<int>(protocols.size()));
    // Xlib takes format 32 data as an array of long, even where long has 64 bits.
    long pid = static_cast<long>(getpid());
    XChangeProperty(dpy_, f, netWmPid_, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) {
        XChangeProperty(dpy_, f, XA_WM_CLIENT_MACHINE, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<unsigned char*>(host), static_cast<int>(std::strlen(host)));
    }
    setCaption(*b);

    if (o.kind == Kind::IE) {
        // With no bar to show, the two containers stay unmapped and layout starts the page at the
        // top.
        bool bars = o.Address || o.Links || o.Navigate || o.Menu;
        b->Worker = child(f, "WorkerW", kBarGrey, bars);
        b->Rebar = child(b->Worker, "ReBarWindow32", kBarGrey, bars);
        b->Toolbars[0] = child(b->Rebar, "ToolbarWindow32", kBarGrey, o.Links);
        b->Toolbars[1] = child(b->Rebar, "ToolbarWindow32", kBarGrey, o.Navigate);
        b->Toolbars[2] = child(b->Rebar, "ToolbarWindow32", kBarGrey, o.Menu);
        b->ComboEx = child(b->Rebar, "ComboBoxEx32", kBarGrey, o.Address);
        b->Combo = child(b->ComboEx, "ComboBox", 0xffffff, true);
        b->Edit = child(b->Combo, "Edit", 0xffffff, true);
        // draw paints the URL into this window, so it needs Expose events of its own.
        XSelectInput(dpy_, b->Edit, ExposureMask);
        setText(b->Edit, b->Url);
        b->StatusBar = child(f, "msctls_statusbar32", kBarGrey, o.StatusPart);
    } else {
        b->NsOuter = child(f, "afx:400000:808:10011:10:0", kBarGrey, true);
        b->NsInner[0] = child(b->NsOuter, "afx:400000:809:10011:10:0", kBarGrey, true);
        b->NsInner[1] = child(b->NsOuter, "afx:400000:809:10011:10:0", kBarGrey, true);
        b->NsDialog = child(b->NsInner[1], "#32770", kBarGrey, true);
        b->Combo = child(b->NsDialog, "combobox", 0xffffff, true);
        b->Edit = child(b->Combo, "edit", 0xffffff, true);
        XSelectInput(dpy_, b->Edit, ExposureMask);
        setText(b->Edit, b->Url);
    }
    // The list holds a unique_ptr, so the pointer returned stays valid when the list grows, until
    // close removes the entry.
    windows_.push_back(std::move(b));
    BrowserWindow* out = windows_.back().get();
    // Done before mapping, so that the window first appears with its bars in place.
    layout(*out);
    if (o.Show) XMapWindow(dpy_, f);
    // Waits until the X server has carried out the requests, so the window exists by the time the
    // caller reports it.
    XSync(dpy_, False);
    return out;
}

void StandIn::layout(BrowserWindow& b) {
    XWindowAttributes fa;
    // Reads the live size, as a window manager may have changed the one asked for; a frame already
    // gone is left alone.
    if (!XGetWindowAttributes(dpy_, b.Frame, &fa)) return;
    int W = fa.width, H = fa.height;
    auto place = [&](Window w, int x, int y, int cw, int chh) {
        // X refuses a width or height of 0, which a narrow frame would otherwise produce here.
        XMoveResizeWindow(dpy_, w, x, y, static_cast<unsigned>(std::max(cw, 1)),
                          static_cast<unsigned>(std::max(chh, 1)));
    };
    int top = 0;
    if (b.kind == Kind::IE) {
        // Bars top down: menu, navigate, address, links; a hidden bar takes no room.
        struct Row {
            Window w;
            int h;
        } rows[] = {{b.Toolbars[2], 22}, {b.Toolbars[1], 26}, {b.ComboEx, 24}, {b.Toolbars[0], 22}};
        // With the four bars shown the rows start at 0, 22, 48 and 72 and end at 94; without the
        // links bar they end at 72.
        for (const Row& r : rows) {
            if (!mapped(r.w)) continue;
            place(r.w, 0, top, W, r.h);
            top += r.h;
        }
        // Positions are relative to the parent, so these hold wherever the address row lands.
        place(b.Combo, 2, 2, W - 4, 20);
        place(b.Edit, 2, 2, W - 24, 16);
        if (mapped(b.Worker) && mapped(b.Rebar)) {
            place(b.Worker, 0, 0, W, top);
            place(b.Rebar, 0, 0, W, top);
        } else {
            // A hidden container hides the bars within it even if they are mapped themselves, so
            // the page starts at the top.
            top = 0;
        }
        if (mapped(b.StatusBar)) place(b.StatusBar, 0, H - 20, W, 20);
    } else {
        top = 30;
        place(b.NsOuter, 0, 0, W, top);
        place(b.NsInner[0], 0, 0, 1, 1);
        place(b.NsInner[1], 0, 0, W, top);
        place(b.NsDialog, 0, 0, W, top);
        place(b.Combo, 2, 4, W - 4, 22);
        place(b.Edit, 2, 2, W - 24, 18);
    }
    b.PageTop = top;
    // Zero width and height mean the whole window, and True asks for an Expose event, through
    // which draw repaints the title at the new PageTop.
    XClearArea(dpy_, b.Frame, 0, 0, 0, 0, True);
}

void StandIn::draw(Window w) {
    if (!font_) return;
    for (auto& b : windows_) {
        if (w == b->Frame) {
            // XDrawString wants the baseline, hence the ascent: the text's top lies 8 pixels below
            // the bars.
            XDrawString(dpy_, w, gc_, 8, b->PageTop + 8 + font_->ascent, b->Title.c_str(),
                        static_cast<int>(b->Title.size()));
        } else if (w == b->Edit) {
            XDrawString(dpy_, w, gc_, 2, 1 + font_->ascent, b->Url.c_str(), static_cast<int>(b->Url.size()));
        }
    }
}

BrowserWindow* StandIn::byFrame(Window w) {
    for (auto& b : windows_)
        if (b->Frame == w) return b.get();
    return nullptr;
}

BrowserWindow* StandIn::byId(const std::string& id) {
    for (auto& b : windows_)
        if (b->Id == id) return b.get();
    return nullptr;
}

void StandIn::emit(const std::string& line) {
    if (!control_) return;
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    // A controller reading through a pipe would otherwise wait for a line still held in the
    // buffer.
    std::fflush(stdout);
}

void StandIn::close(BrowserWindow* b, const char* reason) {
    // Copied because the erase below frees b; callers must not touch b after this returns.
    std::string id = b->Id;
    Window f = b->Frame;
    bool destroyed = std::strcmp(reason, "destroyed") == 0;
    // With the entry dropped first, the DestroyNotify that XDestroyWindow causes finds nothing in
    // byFrame, so the close is reported once.
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(), [&](auto& p) { return p.get() == b; }),
                   windows_.end());
    if (!destroyed) XDestroyWindow(dpy_, f);
    XSync(dpy_, False);
    emit("closed " + id + " reason=" + reason);
    // Without a controller nothing can open another window, so the last one ends the run.
    if (!control_ && windows_.empty()) quit_ = true;
}

void StandIn::handleMessage(BrowserWindow& b, XEvent& ev) {
    XClientMessageEvent& cm = ev.xclient;
    bool ping = cm.message_type == wmProtocols_ && static_cast<Atom>(cm.data.l[0]) == netWmPing_;
    if (ping) {
        // A hung browser does not answer; the ping is lost, as the real one's would time out.
        if (b.Hung) return;
        // The answer to a ping is the same message, readdressed to the root window.
        XEvent reply = ev;
        reply.xclient.window = root_;
        XSendEvent(dpy_, root_, False, SubstructureNotifyMask | SubstructureRedirectMask, &reply);
        XFlush(dpy_);
        return;
    }
    if (b.Hung) {
        // Kept in order of arrival for unhang to replay. Pings have returned above, so none is
        // answered late.
        b.Deferred.push_back(ev);
        return;
    }
    if (cm.message_type == wmProtocols_ && static_cast<Atom>(cm.data.l[0]) == wmDelete_) {
        close(&b, "WM_DELETE_WINDOW");
    } else if (cm.message_type == pwQuit_) {
        close(&b, "WM_QUIT");
    } else if (cm.message_type == pwSize_) {
        // layout asks afresh which bars are mapped, so this picks up bars shown or hidden from
        // outside without a frame resize.
        layout(b);
        emit("sized " + b.Id);
    } else if (cm.message_type == pwMessage_) {
        char buf[64];
        std::snprintf(buf, sizeof buf, " 0x%lx", static_cast<unsigned long>(cm.data.l[0]));
        emit("message " + b.Id + buf);
    }
}

void StandIn::handleEvent(XEvent& ev) {
    switch (ev.type) {
    case ClientMessage:
        if (BrowserWindow* b = byFrame(ev.xclient.window)) handleMessage(*b, ev);
        break;
    case DestroyNotify:
        // Meant for windows destroyed from outside; those closed here have already left the list.
        if (BrowserWindow* b = byFrame(ev.xdestroywindow.window)) close(b, "destroyed");
        break;
    case ConfigureNotify:
        // Such events, sent by a window manager, report a move and not a new size, so they need no
        // layout.
        if (!ev.xconfigure.send_event)
            if (BrowserWindow* b = byFrame(ev.xconfigure.window)) layout(*b);
        break;
    case Expose:
        // A count above 0 says more exposed areas follow; draw repaints the whole text, so one
        // call at the last is enough.
        if (ev.xexpose.count == 0) draw(ev.xexpose.window);
        break;
    default:
        break;
    }
}

namespace {

bool parseRgb(const std::string& s, unsigned long& rgb) {
    std::string t = s;
    if (!t.empty() && t[0] == '#') t = t.substr(1);
    if (t.size() != 6) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(t.c_str(), &end, 16);
    if (*end) return false;
    rgb = v;
    return true;
}

bool parseInt(const std::string& s, int& out) {
    if (s.empty()) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it. Text left over, such as the px in 12px,
    // is refused too.
    errno = 0;
    long v = std::strtol(s.c_str(), &end, 10);
    if (*end || errno || v < -100000 || v > 100000) return false;
    out = static_cast<int>(v);
    return true;
}

// "all", "none" or a comma list of names; false on an unknown name.
bool parseParts(const std::string& s, const std::vector<std::pair<std::string, bool*>>& parts) {
    bool all = s == "all";
    // Clears the flags before a list is read, so "address,menu" leaves just those two on. After a
    // failure some flags may already be set.
    for (auto& p : parts)
        *p.second = all;
    if (all || s == "none") return true;
    std::size_t i = 0;
    while (i <= s.size()) {
        std::size_t j = s.find(',', i);
        if (j == std::string::npos) j = s.size();
        std::string name = s.substr(i, j - i);
        bool found = false;
        for (auto& p : parts)
            if (p.first == name) *p.second = found = true;
        // Empty names pass, so a trailing comma is accepted and an empty text acts like none.
        if (!found && !name.empty()) return false;
        i = j + 1;
    }
    return true;
}

} // namespace

void StandIn::command(const std::string& line) {
    std::string error;
    auto parsed = parseLine(line, error);
    if (!parsed) {
        emit("error " + error);
        return;
    }
    const LineCommand& c = *parsed;
    if (c.Verb.empty()) return;
    if (c.Verb == "quit") {
        emit("bye");
        quit_ = true;
        return;
    }
    if (c.Verb == "sync") {
        // Returns once the X server has handled the requests sent so far; events it brings in wait
        // for the loop in run.
        XSync(dpy_, False);
        emit("synced");
        return;
    }
    if (c.Verb == "open") {
        OpenOptions o;
        // Generated ids run w1, w2 and so on. One may already be taken by an explicit id, so the
        // check below covers both.
        o.Id = c.id().empty() ? "w" + std::to_string(++counter_) : c.id();
        if (byId(o.Id)) return emit("error id in use " + o.Id);
        std::string kind = c.value("kind", "ie");
        if (kind != "ie" && kind != "netscape") return emit("error bad kind " + kind);
        o.kind = kind == "ie" ? Kind::IE : Kind::Netscape;
        o.Title = c.value("title");
        o.Url = c.value("url", "about:blank");
        // A missing key keeps the default from OpenOptions. The checks come before open, so a
        // refused command creates no window.
        for (auto [key, dst] : {std::pair{"x", &o.X}, {"y", &o.Y}, {"w", &o.W}, {"h", &o.H}})
            if (c.has(key) && !parseInt(c.value(key), *dst)) return emit(std::string("error bad ") + key);
        o.Show = c.value("show", "1") != "0";
        if (!parseParts(c.value("chrome", "all"), {{"address", &o.Address},
                                                   {"links", &o.Links},
                                                   {"navigate", &o.Navigate},
                                                   {"menu", &o.Menu},
                                                   {"status", &o.StatusPart}}))
            return emit("error bad chrome");
        if (!parseParts(c.value("protocols", "all"), {{"delete", &o.DeleteProtocol}, {"ping", &o.PingProtocol}}))
            return emit("error bad protocols");
        if (c.has("color") && !parseRgb(c.value("color"), o.Rgb)) return emit("error bad color");
        BrowserWindow* b = open(o);
        char buf[32];
        std::snprintf(buf, sizeof buf, " 0x%lx", b->Frame);
        return emit("opened " + b->Id + buf);
    }
    // Tested before the id, so a mistyped verb is reported as such and not as a missing window.
    if (c.Verb != "close" && c.Verb != "hang" && c.Verb != "unhang" && c.Verb != "navigate")
        return emit("error unknown command " + c.Verb);
    BrowserWindow* b = byId(c.id());
    if (!b) return emit("error no window " + c.id());
    if (c.Verb == "close") {
        close(b, "command");
    } else if (c.Verb == "hang") {
        b->Hung = true;
        emit("hung " + b->Id);
    } else if (c.Verb == "unhang") {
        // Cleared first, or handleMessage would defer the replayed messages again.
        b->Hung = false;
        std::string id = b->Id;
        std::vector<XEvent> pending;
        // Moved to a local because a replayed message may close the window and free b.
        pending.swap(b->Deferred);
        emit("unhung " + id);
        for (XEvent& ev : pending) {
            // Looked up anew for each message; once one has closed the window, the rest are
            // dropped.
            BrowserWindow* still = byId(id);
            if (!still) break;
            handleMessage(*still, ev);
        }
    } else if (c.Verb == "navigate") {
        if (c.has("url")) {
            b->Url = c.value("url");
            setText(b->Edit, b->Url);
            XClearArea(dpy_, b->Edit, 0, 0, 0, 0, True);
        }
        if (c.has("title")) {
            b->Title = c.value("title");
            setCaption(*b);
            XClearArea(dpy_, b->Frame, 0, 0, 0, 0, True);
        }
        // The new texts have reached the X server before the controller reads the answer.
        XSync(dpy_, False);
        emit("navigated " + b->Id);
    }
}

void StandIn::readInput() {
    char buf[4096];
    ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
    if (n <= 0) {
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        quit_ = true; // the controller went away
        return;
    }
    // A read may end in mid-line: after "sync\nclo" the sync runs and clo waits in input_ for the
    // rest.
    input_.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    // The quit_ test keeps lines that follow a quit from running.
    while (!quit_ && (nl = input_.find('\n')) != std::string::npos) {
        std::string line = input_.substr(0, nl);
        input_.erase(0, nl + 1);
        command(line);
    }
}

int StandIn::run() {
    emit("ready");
    int fd = ConnectionNumber(dpy_);
    while (!quit_) {
        // Empties Xlib's queue before poll: an XSync may already have read events off the socket,
        // and poll would not wake for those. XPending also flushes waiting requests.
        while (!quit_ && XPending(dpy_)) {
            XEvent ev;
            XNextEvent(dpy_, &ev);
            handleEvent(ev);
        }
        // An event may have closed the last window; poll could then block with nothing left to
        // wake it.
        if (quit_) break;
        pollfd fds[2] = {{fd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        int n = poll(fds, control_ ? 2 : 1, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return 1;
        }
        if (fds[0].revents & (POLLERR | POLLHUP)) return 1; // the X server went away
        // A closed pipe can report POLLHUP without POLLIN; readInput then meets the end of input
        // and ends the run.
        if (control_ && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) readInput();
    }
    // Windows still open at this point go without a closed line.
    for (auto& b : windows_)
        XDestroyWindow(dpy_, b->Frame);
    windows_.clear();
    XSync(dpy_, False);
    return 0;
}

} // namespace iexplore
