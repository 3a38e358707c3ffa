/*
 * Answers the program's window calls from the state of a shared SimDesktop and writes the effects
 * back to it. Queries look the window up under the desktop's mutex and give a neutral value when
 * it is gone. Calls that act on a window first append a record to the desktop's message or call
 * log, also when the window does not exist, and then change its state. The mutex is recursive, so
 * recentWindowTexts can hold it while it calls timedWindowText.
 */
#include "platform/sim/SimWindowSystem.h"

namespace pw::platform::sim {

namespace {
using Lock = std::unique_lock<std::recursive_mutex>;
constexpr unsigned RestoreToMaximized = TWindowPlacement::WPF_RESTORETOMAXIMIZED;
} // namespace

SimWindowSystem::SimWindowSystem(std::shared_ptr<SimDesktop> desktop) : desktop_(std::move(desktop)) {}

std::vector<Hwnd> SimWindowSystem::topLevelWindows() {
    return desktop_->zOrder();
}

bool SimWindowSystem::isWindow(Hwnd w) {
    return desktop_->exists(w);
}

std::string SimWindowSystem::className(Hwnd w) {
    // The lock has to cover both the lookup and the copy, because find returns a pointer into the
    // desktop's own data.
    Lock lock(desktop_->m_);
    const SimWindow* win = desktop_->find(w);
    return win ? win->Class : std::string();
}

std::string SimWindowSystem::windowText(Hwnd w) {
    // The caption is kept by the window system, so a hung window still has one.
    Lock lock(desktop_->m_);
    const SimWindow* win = desktop_->find(w);
    return win ? win->Text : std::string();
}

// Unlike windowText this asks the window itself, so a hung or missing window gives nullopt. The
// question is logged in both cases, with a flag that says whether it was answered.
std::optional<std::string> SimWindowSystem::timedWindowText(Hwnd w, std::uint32_t timeoutMs) {
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    const SimWindow* win = d.find(w);
    const bool answers = win && !win->Hung;
    d.messages_.push_back({LoggedMessage::Kind::Sent, w, WM_GETTEXT, 0, 0, answers});
    if (answers) return win->Text;
    // Only an existing hung window can use up the timeout; a handle without a window fails at
    // once. With a timeout of 500 the simulated clock moves on by 500 ms, if the desktop is set to
    // charge for hung windows.
    if (win && d.hungCostsTime_) d.advanceLocked(timeoutMs, lock); // the caller waited for nothing
    return std::nullopt;
}

std::uint64_t SimWindowSystem::contentStamp(Hwnd w) {
    Lock lock(desktop_->m_);
    const SimWindow* win = desktop_->find(w);
    // Zero stands for a window that does not exist.
    return win ? win->Stamp : 0;
}

std::vector<std::optional<std::string>> SimWindowSystem::recentWindowTexts(const std::vector<Hwnd>& ws,
                                                                           std::uint32_t timeoutMs,
                                                                           const std::vector<std::uint32_t>& maxAgesMs) {
    // Asking is instant here, so a window is either asked (and seen hung at once) or answered
    // for with what it said last time, as a real backend answers between two questions.
    SimDesktop& d = *desktop_;
    // Held for the whole batch, so the answers belong to one state of the desktop unless a hung
    // window moves the clock. The nested call locks the same recursive mutex again.
    Lock lock(d.m_);
    std::vector<std::optional<std::string>> out(ws.size());
    for (std::size_t i = 0; i < ws.size(); ++i) {
        const SimWindow* win = d.find(ws[i]);
        auto it = answers_.find(ws[i]);
        // A window with no entry in maxAgesMs gets age 0, and since no age is below 0 it is asked
        // afresh.
        const std::uint32_t maxAge = i < maxAgesMs.size() ? maxAgesMs[i] : 0;
        // The old answer counts while the window lives, its text is unchanged and the answer is
        // younger than maxAge. Asked at tick 1000 and again at 1200, a limit of 250 reuses it and
        // a limit of 200 asks again. A window that hung in between still gets its old answer here,
        // without a log entry.
        if (win && it != answers_.end() && it->second.Text == win->Text && d.tick_ - it->second.At < maxAge) {
            out[i] = win->Text;
            continue;
        }
        // A failed question also drops the remembered answer, so a window that hangs is asked
        // again next time instead of being answered from an older success.
        out[i] = timedWindowText(ws[i], timeoutMs);
        if (out[i])
            answers_[ws[i]] = {d.tick_, *out[i]};
        else
            answers_.erase(ws[i]);
    }
    return out;
}

std::vector<Hwnd> SimWindowSystem::children(Hwnd parent) {
    Lock lock(desktop_->m_);
    const SimWindow* win = desktop_->find(parent);
    return win ? win->Children : std::vector<Hwnd>();
}

ProcessId SimWindowSystem::processOf(Hwnd w) {
    Lock lock(desktop_->m_);
    const SimWindow* win = desktop_->find(w);
    return win ? win->Process : 0;
}

bool SimWindowSystem::isVisible(Hwnd w) {
    return desktop_->isVisible(w);
}

std::optional<TRect> SimWindowSystem::windowRect(Hwnd w) {
    Lock lock(desktop_->m_);
    const SimWindow* win = desktop_->find(w);
    if (!win) return std::nullopt;
    return win->Rect;
}

int SimWindowSystem::pageCount(Hwnd w) {
    Lock lock(desktop_->m_);
    const SimWindow* win = desktop_->find(w);
    // A window that is gone counts as one page, not zero.
    return win ? win->Pages : 1;
}

std::string SimWindowSystem::pageOrigin(Hwnd w) {
    Lock lock(desktop_->m_);
    const SimWindow* win = desktop_->find(w);
    return win ? win->PageOrigin : std::string();
}

// showWindow never changes Rect, so Rect is still the normal position while the window is
// minimized or maximized.
std::optional<TWindowPlacement> SimWindowSystem::placement(Hwnd w) {
    Lock lock(desktop_->m_);
    const SimWindow* win = desktop_->find(w);
    if (!win) return std::nullopt;
    TWindowPlacement p;
    p.Flags = win->PlacementFlags;
    p.ShowCmd = win->ShowCmd;
    p.NormalPosition = win->Rect;
    return p;
}

// Returns false only for a missing window. True means that the message was accepted, not that it
// had an effect.
bool SimWindowSystem::postMessage(Hwnd w, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    SimWindow* win = d.find(w);
    const LoggedMessage logged{LoggedMessage::Kind::Posted, w, message, wParam, lParam, win != nullptr};
    d.messages_.push_back(logged);
    if (!win) return false;
    if (win->Hung) return true; // stays in the queue of a thread that never reads it
    // The handler is copied, so it stays valid even if the desktop's handler is replaced while it
    // runs.
    if (SimDesktop::PostHandler handler = d.postHandler_) {
        // The handler runs without this lock, so it can use the desktop and other threads are not
        // held up by it. A true result means it dealt with the message and the default handling is
        // skipped.
        lock.unlock();
        if (handler(d, logged)) return true;
        lock.lock();
        // The handler may have destroyed the window, which would leave the old pointer dangling,
        // so it is looked up again.
        win = d.find(w);
        if (!win) return true;
    }
    // WM_CLOSE is the one message with a default effect, and a window whose OnClose is anything
    // but Close stays open.
    if (message == msg::WM_CLOSE && win->OnClose == CloseBehaviour::Close) d.destroyLocked(w);
    return true;
}

void SimWindowSystem::broadcastMessage(std::uint32_t message) {
    Lock lock(desktop_->m_);
    desktop_->messages_.push_back({LoggedMessage::Kind::Broadcast, 0, message, 0, 0, true});
}

// Visible, ShowCmd and the restore flag together hold the show state. Hide, Show and
// ShowNoActivate touch only Visible, so a maximized window that is hidden and shown again is still
// maximized. The result tells whether the window was found.
bool SimWindowSystem::showWindow(Hwnd w, ShowCommand cmd) {
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    SimWindow* win = d.find(w);
    d.calls_.push_back({WindowCall::Kind::Show, w, cmd, 0, 0, 0, 0, 0, win != nullptr});
    if (!win) return false;
    switch (cmd) {
    case ShowCommand::Hide:
        win->Visible = false;
        break;
    case ShowCommand::ShowNormal:
        win->Visible = true;
        win->ShowCmd = ShowCommand::ShowNormal;
        win->PlacementFlags &= ~RestoreToMaximized;
        break;
    case ShowCommand::ShowMinimized:
    case ShowCommand::Minimize:
        win->Visible = true;
        // Remembers that the window was maximized, so that Restore can bring that state back.
        if (win->ShowCmd == ShowCommand::ShowMaximized) win->PlacementFlags |= RestoreToMaximized;
        // Minimizing from a normal state clears the flag. A window that is already minimized keeps
        // it: maximize, minimize, minimize, restore ends maximized.
        if (win->ShowCmd != ShowCommand::ShowMinimized && win->ShowCmd != ShowCommand::ShowMaximized)
            win->PlacementFlags &= ~RestoreToMaximized;
        win->ShowCmd = ShowCommand::ShowMinimized;
        break;
    case ShowCommand::ShowMaximized:
        win->Visible = true;
        win->ShowCmd = ShowCommand::ShowMaximized;
        break;
    case ShowCommand::Restore:
        win->Visible = true;
        // Restore goes back to maximized only from a minimized window with the flag set; from any
        // other state it gives a normal window. Either way the flag is used up.
        if (win->ShowCmd == ShowCommand::ShowMinimized && (win->PlacementFlags & RestoreToMaximized))
            win->ShowCmd = ShowCommand::ShowMaximized;
        else
            win->ShowCmd = ShowCommand::ShowNormal;
        win->PlacementFlags &= ~RestoreToMaximized;
        break;
    case ShowCommand::ShowNoActivate:
    case ShowCommand::Show:
        win->Visible = true;
        break;
    }
    return true;
}

bool SimWindowSystem::setWindowPos(Hwnd w, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy,
                                   unsigned flags) {
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    SimWindow* win = d.find(w);
    d.calls_.push_back({WindowCall::Kind::SetWindowPos, w, ShowCommand::Hide, x, y, cx, cy, flags, win != nullptr});
    if (!win) return false;
    TRect& r = win->Rect;
    if (!(flags & swp::NoMove)) {
        // The size has to be read before the rectangle is overwritten. Moving (10,10)-(110,60) to
        // 50,40 gives (50,40)-(150,90).
        const std::int32_t width = r.width(), height = r.height();
        r = {x, y, x + width, y + height};
    }
    // Runs after the move, so the new size is measured from the new corner.
    if (!(flags & swp::NoSize)) {
        r.Right = r.Left + cx;
        r.Bottom = r.Top + cy;
    }
    if (flags & swp::ShowWindow) win->Visible = true;
    // With both flags set, hiding wins because it is applied last.
    if (flags & swp::HideWindow) win->Visible = false;
    // Child windows have no place of their own in the z-order, so only a top-level window is
    // raised.
    if (!(flags & swp::NoZOrder) && win->Parent == 0) d.raiseLocked(w);
    return true;
}

bool SimWindowSystem::bringWindowToTop(Hwnd w) {
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    // A child stands for the top-level window that holds it; 0 means there is no such window, and
    // the call fails.
    const Hwnd top = d.topLevelOf(w);
    d.calls_.push_back({WindowCall::Kind::BringToTop, w, ShowCommand::Hide, 0, 0, 0, 0, 0, top != 0});
    if (!top) return false;
    d.raiseLocked(top);
    return true;
}

bool SimWindowSystem::setForegroundWindow(Hwnd w) {
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    const Hwnd top = d.topLevelOf(w);
    d.calls_.push_back({WindowCall::Kind::SetForeground, w, ShowCommand::Hide, 0, 0, 0, 0, 0, top != 0});
    if (!top) return false;
    d.raiseLocked(top);
    // The log keeps the handle that was asked for, while the foreground becomes its top-level
    // window.
    d.foreground_ = top;
    return true;
}

Hwnd SimWindowSystem::foregroundWindow() {
    return desktop_->foreground();
}

bool SimWindowSystem::isKeyDown(int virtualKey) {
    Lock lock(desktop_->m_);
    return desktop_->keysDown_.count(virtualKey) != 0;
}

TPoint SimWindowSystem::cursorPos() {
    Lock lock(desktop_->m_);
    return desktop_->cursor_;
}

TSize SimWindowSystem::screenSize() {
    Lock lock(desktop_->m_);
    return desktop_->screen_;
}

std::optional<TRect> SimWindowSystem::taskbarRect() {
    Lock lock(desktop_->m_);
    return desktop_->taskbar_;
}

TImage SimWindowSystem::captureScreenRect(const TRect& r) {
    return desktop_->capture(r);
}

} // namespace pw::platform::sim
