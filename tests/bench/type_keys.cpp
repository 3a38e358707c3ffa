// Types letters on the X display with XTest at a steady rate, for the key hook benchmark:
//   pw_type_keys [keys per second] [seconds]
// The pointer goes to the screen's corner first, so the keys reach no window in particular.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv) {
    const long rate = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 100;
    const long seconds = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10;
    if (rate <= 0 || seconds <= 0 || rate > 10000) {
        std::fprintf(stderr, "usage: %s [keys per second (1-10000)] [seconds]\n", argv[0]);
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    XTestFakeMotionEvent(dpy, -1, 0, 0, 0);
    KeyCode letters[26];
    for (int i = 0; i < 26; ++i)
        letters[i] = XKeysymToKeycode(dpy, XK_a + i);
    const auto step = std::chrono::nanoseconds(1'000'000'000 / rate);
    auto next = std::chrono::steady_clock::now();
    for (long n = 0; n < rate * seconds; ++n) {
        const KeyCode k = letters[n % 26];
        XTestFakeKeyEvent(dpy, k, True, 0);
        XTestFakeKeyEvent(dpy, k, False, 0);
        XFlush(dpy);
        next += step;
        std::this_thread::sleep_until(next);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return 0;
}
