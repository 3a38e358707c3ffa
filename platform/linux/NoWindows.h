#pragma once
// The window system of a session whose display server shows no program the windows of
// another (Wayland): nothing to list, no keyboard or pointer to read, no screen to capture.
// The browser bridge goes over it; everything a caller asks of it answers "none" at once.

#include "platform/WindowSystem.h"

namespace pw::platform {

class NoWindows : public WindowSystem {
  public:
    std::vector<Hwnd> topLevelWindows() override { return {}; }
    bool isWindow(Hwnd) override { return false; }
    std::string className(Hwnd) override { return {}; }
    std::string windowText(Hwnd) override { return {}; }
    std::optional<std::string> timedWindowText(Hwnd, std::uint32_t) override { return std::nullopt; }
    std::vector<Hwnd> children(Hwnd) override { return {}; }
    ProcessId processOf(Hwnd) override { return 0; }
    bool isVisible(Hwnd) override { return false; }
    std::optional<TRect> windowRect(Hwnd) override { return std::nullopt; }
    std::optional<TWindowPlacement> placement(Hwnd) override { return std::nullopt; }
    bool postMessage(Hwnd, std::uint32_t, std::uintptr_t = 0, std::intptr_t = 0) override { return false; }
    void broadcastMessage(std::uint32_t) override {}
    bool showWindow(Hwnd, ShowCommand) override { return false; }
    bool setWindowPos(Hwnd, std::int32_t, std::int32_t, std::int32_t, std::int32_t, unsigned) override { return false; }
    bool bringWindowToTop(Hwnd) override { return false; }
    bool setForegroundWindow(Hwnd) override { return false; }
    Hwnd foregroundWindow() override { return 0; }
    // Nobody outside the bridge can say which keys are down: a page's own click tells.
    bool isKeyDown(int) override { return false; }
    TPoint cursorPos() override { return {}; }
    // Not known: checks on the screen's size are left out.
    TSize screenSize() override { return {}; }
    std::optional<TRect> taskbarRect() override { return std::nullopt; }
    TImage captureScreenRect(const TRect&) override { return {}; }
};

} // namespace pw::platform
