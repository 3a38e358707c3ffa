#pragma once
// The browser stand-in: top-level X windows with the window parts of the browser the
// program was made for, answering the window manager's ping, the close protocol and
// Popwarden's own message atoms. Single-threaded; one Display connection.

#include "LineCommand.h"

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

namespace iexplore {

enum class Kind { IE, Netscape };

struct OpenOptions {
    std::string Id;
    Kind kind = Kind::IE;
    std::string Title;
    std::string Url = "about:blank";
    int X = 100, Y = 100, W = 640, H = 480;
    bool Show = true;
    // Parts present: "address", "links", "navigate", "menu", "status".
    bool Address = true, Links = true, Navigate = true, Menu = true, StatusPart = true;
    bool DeleteProtocol = true, PingProtocol = true;
    unsigned long Rgb = 0; // 0: pick one from the id
};

struct BrowserWindow {
    std::string Id;
    Kind kind = Kind::IE;
    std::string Title, Url;
    unsigned long Rgb = 0;
    Window Frame = 0;
    // Browser parts (Internet Explorer): worker, rebar, address chain, tool bars, status bar.
    Window Worker = 0, Rebar = 0, ComboEx = 0, Combo = 0, Edit = 0, Toolbars[3] = {0, 0, 0}, StatusBar = 0;
    // Netscape: outer view, its two inner views, dialog bar, combo box, edit.
    Window NsOuter = 0, NsInner[2] = {0, 0}, NsDialog = 0;
    int PageTop = 0; // top of the page area below the bars
    bool Hung = false;
    std::vector<XEvent> Deferred; // messages that arrived while hung
};

class StandIn {
  public:
    ~StandIn();
    // false with `error` set when the display cannot be opened.
    bool init(bool control, std::string& error);
    BrowserWindow* open(const OpenOptions& o);
    // Runs until quit (control mode) or until the last window closed.
    int run();

  private:
    Display* dpy_ = nullptr;
    int screen_ = 0;
    Window root_ = 0;
    bool control_ = false;
    bool quit_ = false;
    XFontStruct* font_ = nullptr;
    GC gc_ = nullptr;
    Atom wmProtocols_ = 0, wmDelete_ = 0, netWmPing_ = 0, netWmName_ = 0, utf8_ = 0, netWmPid_ = 0;
    Atom pwQuit_ = 0, pwSize_ = 0, pwMessage_ = 0;
    std::vector<std::unique_ptr<BrowserWindow>> windows_;
    std::string input_;
    int counter_ = 0;

    Window child(Window parent, const char* cls, unsigned long bg, bool mapped);
    void setText(Window w, const std::string& text);
    void setCaption(BrowserWindow& b);
    void layout(BrowserWindow& b);
    void draw(Window w);
    void close(BrowserWindow* b, const char* reason);
    void handleEvent(XEvent& ev);
    void handleMessage(BrowserWindow& b, XEvent& ev);
    BrowserWindow* byFrame(Window w);
    BrowserWindow* byId(const std::string& id);
    void readInput();
    void command(const std::string& line);
    void emit(const std::string& line);
    unsigned long pixel(unsigned long rgb);
    bool mapped(Window w);
};

} // namespace iexplore
