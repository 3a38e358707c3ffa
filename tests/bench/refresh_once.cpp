// One refresh of the browser window list on the X display, as the program's scan tick does
// it (enumeration, captions, addresses with the hung test), then exit. Timed as a whole
// process by refresh_vs_xdotool.sh.
//
//   pw_refresh_once [-v]    prints the number of browser windows; -v also each caption and URL

#include "base/Exceptions.h"
#include "core/IEList.h"
#include "platform/linux/PosixSystem.h"
#include "platform/linux/X11WindowSystem.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-v") == 0) {
            verbose = true;
        } else {
            std::fprintf(stderr, "usage: %s [-v]\n", argv[0]);
            return 2;
        }
    }
    std::string error;
    auto windows = pw::platform::createX11WindowSystem(error);
    if (!windows) {
        std::fprintf(stderr, "pw_refresh_once: %s\n", error.c_str());
        return 1;
    }
    pw::platform::linux_backend::PosixSystem system;
    pw::TIEList list(*windows, system);
    list.SetCaptionCheck("Microsoft Internet Explorer");
    try {
        list.Refresh();
    } catch (const pw::Exception& e) {
        std::fprintf(stderr, "pw_refresh_once: %s\n", e.what());
        return 1;
    }
    std::printf("%d\n", list.Count());
    if (verbose) {
        for (int i = 0; i < list.Count(); ++i) {
            const auto& e = list.Items(i);
            std::printf("%s\t%s\n", e.Caption.c_str(), e.URL.c_str());
        }
    }
    return 0;
}
