/*
 * Declares the WindowSystem implementation that reads and changes a shared SimDesktop. Besides the
 * pointer to the desktop it keeps one piece of state of its own, the last text each window gave to
 * recentWindowTexts. Every other answer comes from the desktop, so two objects on one desktop see
 * the same windows but remember answers separately.
 */
#pragma once
// The sim desktop's windows as the program sees them.

#include "platform/WindowSystem.h"
#include "platform/sim/SimDesktop.h"

#include <memory>
#include <unordered_map>

namespace pw::platform::sim {

class SimWindowSystem : public WindowSystem {
public:
    explicit SimWindowSystem(std::shared_ptr<SimDesktop> desktop);

    const std::shared_ptr<SimDesktop>& desktop() const { return desktop_; }

    std::vector<Hwnd> topLevelWindows() override;
    bool isWindow(Hwnd w) override;
    std::string className(Hwnd w) override;
    std::string windowText(Hwnd w) override;
    std::uint64_t contentStamp(Hwnd w) override;
    std::optional<std::string> timedWindowText(Hwnd w, std::uint32_t timeoutMs) override;
    // Results stand in the order of ws, with nullopt for a window that did not answer. maxAgesMs
    // is matched by index and may be shorter than ws; a missing age counts as 0.
    std::vector<std::optional<std::string>> recentWindowTexts(const std::vector<Hwnd>& ws, std::uint32_t timeoutMs,
                                                              const std::vector<std::uint32_t>& maxAgesMs) override;
    std::vector<Hwnd> children(Hwnd parent) override;
    ProcessId processOf(Hwnd w) override;
    bool isVisible(Hwnd w) override;
    std::optional<TRect> windowRect(Hwnd w) override;
    int pageCount(Hwnd w) override;
    std::string pageOrigin(Hwnd w) override;
    std::optional<TWindowPlacement> placement(Hwnd w) override;
    bool postMessage(Hwnd w, std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0) override;
    void broadcastMessage(std::uint32_t message) override;
    bool showWindow(Hwnd w, ShowCommand cmd) override;
    bool setWindowPos(Hwnd w, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                      unsigned flags) override;
    bool bringWindowToTop(Hwnd w) override;
    bool setForegroundWindow(Hwnd w) override;
    Hwnd foregroundWindow() override;
    bool isKeyDown(int virtualKey) override;
    TPoint cursorPos() override;
    TSize screenSize() override;
    std::optional<TRect> taskbarRect() override;
    TImage captureScreenRect(const TRect& r) override;

private:
    // An answer is reused only while its age is below the caller's limit and Text still equals the
    // window's text.
    struct Answer {
        std::uint32_t At = 0; // tick count
        std::string Text;
    };

    // Its mutex also guards answers_, so this class has no lock of its own.
    std::shared_ptr<SimDesktop> desktop_;
    // The last answer of each window asked through recentWindowTexts; the desktop's lock.
    std::unordered_map<Hwnd, Answer> answers_;
};

} // namespace pw::platform::sim
