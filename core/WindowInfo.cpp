/*
 * Finds, reads and closes browser windows from outside. An address is reached by walking child
 * windows class by class down to the edit field, read with a timeout and then turned into URL by
 * rules that depend on Kind. Failures travel as fixed texts in URL instead of errors, and Kill
 * relies on one of them, kUrlHung, to leave a window alone. The public constructor reads the
 * address at once; the private one leaves URL empty until a later read.
 */
#include "core/WindowInfo.h"

#include "base/TextUtil.h"
#include "platform/System.h"
#include "platform/WindowSystem.h"
#include "system/Win32Calls.h"

#include <filesystem>
#include <utility>

namespace pw {

// An empty check text would make every captioned window on the desktop a browser window.
static bool EndsWithCheck(std::string_view caption, std::string_view check) {
    return !check.empty() && EndsText(check, caption);
}

// At most one browser part is cut, then one separator: "News - NETSCAPE" loses 8 characters, then
// 3, and leaves "News". The separator also goes when no browser part was found.
std::string DisplayCaption(std::string_view caption, std::string_view captionCheck) {
    std::string_view s = caption;
    if (EndsWithCheck(s, captionCheck))
        s.remove_suffix(captionCheck.size());
    else if (EndsText("NETSCAPE", s))
        s.remove_suffix(8);
    else if (EndsText("NETSCAPE 6", s))
        s.remove_suffix(10);
    if (s.ends_with(" - ")) s.remove_suffix(3);
    return std::string(s);
}

std::string TimedWindowText(platform::WindowSystem& windows, Hwnd window) {
    if (window == 0) return std::string(kUrlHung);
    auto text = windows.timedWindowText(window, kHungTimeoutMs);
    if (!text) return std::string(kUrlHung);
    text->push_back('\0');
    return std::move(*text);
}

Hwnd FindWorkerWindow(platform::WindowSystem& windows, Hwnd browser, bool winNT) {
    if (browser == 0) return 0;
    if (Hwnd w = windows.findChild(browser, winNT ? "WorkerW" : "WorkerA")) return w;
    return windows.findChild(browser, "worker");
}

std::array<Hwnd, 5> AddressBarChain(platform::WindowSystem& windows, Hwnd browser, bool winNT) {
    static constexpr std::string_view classes[] = {"rebarwindow32", "comboboxex32", "ComboBox", "Edit"};
    std::array<Hwnd, 5> chain{};
    chain[0] = FindWorkerWindow(windows, browser, winNT);
    // The array starts zeroed, so stopping at the first missing window leaves 0 in the rest, the
    // edit window at index 4 included.
    for (std::size_t i = 1; i < chain.size() && chain[i - 1] != 0; ++i)
        chain[i] = windows.findChild(chain[i - 1], classes[i - 1]);
    return chain;
}

Hwnd NetscapeAddressWindow(platform::WindowSystem& windows, Hwnd browser) {
    if (browser == 0) return 0;
    const Hwnd frame = windows.findChild(browser, "afx:400000:808:10011:10:0");
    if (frame == 0) return 0;
    // The first child of this class is not the one with the address bar.
    const Hwnd first = windows.findChild(frame, "afx:400000:809:10011:10:0");
    if (first == 0) return 0;
    // Passing the first match makes the search go on behind it, to the second window of that
    // class.
    Hwnd w = windows.findChild(frame, "afx:400000:809:10011:10:0", first);
    for (std::string_view cls : {"#32770", "combobox", "edit"}) {
        if (w == 0) return 0;
        w = windows.findChild(w, cls);
    }
    return w;
}

std::string FindBrowserCaption(platform::WindowSystem& windows) {
    for (Hwnd w : windows.topLevelWindows()) {
        if (UpperCase(windows.className(w)) != "IEFRAME") continue;
        std::string caption = windows.windowText(w);
        // Cut before the split, so a separator past 256 characters is not seen. The loop then
        // keeps what follows the last " - ": "A - B - C" gives "C".
        if (caption.size() > 256) caption.resize(256);
        for (auto pos = caption.find(" - "); pos != std::string::npos; pos = caption.find(" - "))
            caption.erase(0, pos + 3);
        return caption;
    }
    return {};
}

TWindowInfo::TWindowInfo(platform::WindowSystem& windows, platform::System& system, std::string caption,
                         std::uint8_t kind, Hwnd handle, std::string captionCheck)
    : TWindowInfo(NoRead{}, windows, system, std::move(caption), kind, handle, std::move(captionCheck),
                  IsWinNT(system)) {
    ReadURL();
}

TWindowInfo::TWindowInfo(NoRead, platform::WindowSystem& windows, platform::System& system, std::string caption,
                         std::uint8_t kind, Hwnd handle, std::string captionCheck, bool winNT)
    : Handle(handle), Caption(std::move(caption)), Kind(kind), Windows_(&windows), System_(&system),
      CaptionCheck_(std::move(captionCheck)), WinNT_(winNT) {}

void TWindowInfo::SetAge(std::int32_t age) {
    if (Age_ >= 0) Age_ = age;
}

std::string TWindowInfo::DisplayCaption() const {
    // Without the qualifier the member's own name would hide the two-argument function.
    return pw::DisplayCaption(Caption, CaptionCheck_);
}

Hwnd AddressWindowOf(platform::WindowSystem& windows, Hwnd browser, std::uint8_t kind, bool winNT) {
    switch (kind) {
    case browser_kind::InternetExplorer:
        return AddressBarChain(windows, browser, winNT)[4];
    case browser_kind::Netscape:
        return NetscapeAddressWindow(windows, browser);
    default:
        return 0;
    }
}

Hwnd TWindowInfo::AddressWindow() const {
    return AddressWindowOf(*Windows_, Handle, Kind, WinNT_);
}

void TWindowInfo::SetURLFromText(std::string text) {
    switch (Kind) {
    case browser_kind::InternetExplorer:
    case browser_kind::Netscape:
        // The size still includes the terminating zero that TimedWindowText appends: an address of
        // one character has size 2 and becomes kUrlUnknown, one of two characters has size 3 and
        // is kept.
        if (text.size() < 3) text = kUrlUnknown;
        while (!text.empty() && text.back() == '\0')
            text.pop_back();
        break;
    case browser_kind::Netscape6:
        text = kUrlNetscape6;
        break;
    default:
        URL = kUrlGainGator;
        return;
    }
    // TimedWindowText reports a missing address window as hung too. For captions with this prefix
    // the text is replaced, which also keeps Kill from refusing them as hung.
    if (text == kUrlHung && StartsText("[NON IE] ", Caption)) text = kUrlNoUrl;
    URL = std::move(text);
}

const std::string& TWindowInfo::ReadURL() {
    const bool readable = Kind == browser_kind::InternetExplorer || Kind == browser_kind::Netscape;
    SetURLFromText(readable ? TimedWindowText(*Windows_, AddressWindow()) : std::string());
    return URL;
}

std::string TWindowInfo::DetailText() const {
    return "Caption\t: " + Caption + "\r\n" + "URL" + "\t" + ": " + URL + "\r\n\r\n" + Reasons;
}

void TWindowInfo::Kill(const std::string& soundFile) {
    if (Killed || URL == kUrlHung) return;
    // Set before the page count is asked, so later calls on this entry return at once even if the
    // window stays open.
    Killed = true;
    // Closing a window closes every page in it: one holding others (or not known to hold one
    // only) stays, and its trash entry says so.
    if (Windows_->pageCount(Handle) != 1) return;
    // WM_QUIT ends the browser thread's message loop, which a busy pop-up may never leave
    // through WM_CLOSE alone.
    if (Kind == browser_kind::InternetExplorer) Windows_->postMessage(Handle, msg::WM_QUIT, 0, 0);
    Windows_->postMessage(Handle, msg::WM_CLOSE, 0, 0);
    std::error_code ec;
    // The error_code overload keeps a bad path from throwing; the sound is then skipped.
    if (!soundFile.empty() && std::filesystem::is_regular_file(soundFile, ec)) System_->playSound(soundFile);
}

} // namespace pw
