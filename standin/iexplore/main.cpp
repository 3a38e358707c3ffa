// iexplore: a stand-in for the browser Popwarden watches. Its usage, and the line protocol of
// --control that tests drive it with, are kUsage below (printed by --help).

#include "StandIn.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* const kUsage =
    "usage: iexplore [URL]      one browser window showing URL (about:blank without one); hidden at start\n"
    "                           when the environment says POPWARDEN_SHOW_COMMAND=0 (the starter shows it)\n"
    "       iexplore --control  windows opened and driven by commands on standard input,\n"
    "                           one event line per command or happening on standard output:\n"
    "  open id=p1 title=\"Buy now\" url=http://ads.example/ x=10 y=-50 w=468 h=60\n"
    "       [kind=ie|netscape] [show=0] [chrome=all|none|address,links,navigate,menu,status]\n"
    "       [protocols=all|none|delete,ping] [color=#rrggbb]      -> opened p1 0x2a00007\n"
    "  navigate p1 url=... [title=...]                              -> navigated p1\n"
    "  hang p1 / unhang p1 (no ping answers; messages wait)        -> hung p1 / unhung p1\n"
    "  close p1                                                     -> closed p1 reason=command\n"
    "  sync                                                         -> synced\n"
    "  quit                                                         -> bye\n"
    "happenings: closed p1 reason=WM_DELETE_WINDOW|WM_QUIT|destroyed, sized p1,\n"
    "            message p1 0x1d, error <text>\n"
    "       iexplore --help     this text\n"
    "It needs an X display (DISPLAY).\n";

} // namespace

// Arguments are read in full before a StandIn exists, so --help prints and returns 0 without
// needing an X display. An init failure returns 1 with the reason on stderr; otherwise the exit
// status is whatever run() returns.
int main(int argc, char** argv) {
    bool control = false;
    std::string url;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--control") == 0) {
            control = true;
        } else {
            // Words that are not options join into one URL with single spaces: the arguments a and
            // b give "a b". The empty test keeps a space off the front.
            if (!url.empty()) url += ' ';
            url += argv[i];
        }
    }
    iexplore::StandIn app;
    std::string error;
    if (!app.init(control, error)) {
        std::fprintf(stderr, "iexplore: %s\n", error.c_str());
        return 1;
    }
    if (!control) {
        iexplore::OpenOptions o;
        o.Id = "w1";
        o.Url = url.empty() ? "about:blank" : url;
        // No page is loaded here that could supply a title, so the URL doubles as the caption.
        o.Title = o.Url;
        const char* show = std::getenv("POPWARDEN_SHOW_COMMAND");
        // Only the exact text "0" hides the window; an unset variable, "" or "1" shows it. The
        // null test must come first because strcmp may not be given a null pointer.
        o.Show = !(show && std::strcmp(show, "0") == 0);
        app.open(o);
    }
    // Outside control mode the window has to be opened before this call, since run() lasts until
    // the last window has closed.
    return app.run();
}
