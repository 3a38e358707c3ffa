#pragma once
// One browser window as one refresh of the browser window list sees it, and the reading of
// browser windows: captions, addresses, the address-bar windows.

#include "platform/Types.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pw {

namespace platform {
class WindowSystem;
class System;
} // namespace platform

namespace browser_kind {
constexpr std::uint8_t InternetExplorer = 0;
constexpr std::uint8_t Netscape = 1;
constexpr std::uint8_t Netscape6 = 2;
constexpr std::uint8_t GainGator = 3; // never found by the enumeration
} // namespace browser_kind

// Marks in Age; once set they stay.
namespace age_mark {
constexpr std::int32_t Restored = -1;
constexpr std::int32_t NoCheck = -2;
constexpr std::int32_t AutoKill = -3;
constexpr std::int32_t IgnoredBySafeSmart = -4;
} // namespace age_mark

// Addresses of windows whose address cannot be read.
inline constexpr std::string_view kUrlHung = "(window appears to be hung)";
inline constexpr std::string_view kUrlUnknown = "(unknown)";
inline constexpr std::string_view kUrlNoUrl = "(no url to retrieve)";
inline constexpr std::string_view kUrlNetscape6 = "(cannot get url from NS6)";
inline constexpr std::string_view kUrlGainGator = "(GAIN/Gator ad)";

inline constexpr std::string_view kDefaultCaptionCheck = "MICROSOFT INTERNET EXPLORER";
inline constexpr std::uint32_t kHungTimeoutMs = 1000;
// A browser that answered the hung test this recently, and has not changed since, is not
// waited for again: a refresh asks it in the background, and sees it hung once a question
// has stayed unanswered for kHungTimeoutMs.
inline constexpr std::uint32_t kRecentAnswerMs = 500;
// How often a refresh asks a browser whose answer neither decides anything nor is on screen.
inline constexpr std::uint32_t kQuietAnswerMs = 5000;

// The caption as the program shows and matches it: without the browser's own caption part
// and a " - " before it.
std::string DisplayCaption(std::string_view caption, std::string_view captionCheck);

// A window's text read with the hung test: the text followed by its terminating zero, or
// "(window appears to be hung)" when the window is missing or does not answer in time.
std::string TimedWindowText(platform::WindowSystem& windows, Hwnd window);

// The browser's worker child ("WorkerW" on the NT family, "WorkerA" on the others, else
// "Worker"), 0 when there is none.
Hwnd FindWorkerWindow(platform::WindowSystem& windows, Hwnd browser, bool winNT);
// Worker, rebar, combo box ex, combo box and edit window of an Internet Explorer window,
// each the first child of its class in the one before; 0 from the first missing one on.
std::array<Hwnd, 5> AddressBarChain(platform::WindowSystem& windows, Hwnd browser, bool winNT);
// The window holding the address of a Netscape window, 0 when the chain is broken.
Hwnd NetscapeAddressWindow(platform::WindowSystem& windows, Hwnd browser);
// The window a browser window of `kind` shows its address in; 0 for the kinds without one.
Hwnd AddressWindowOf(platform::WindowSystem& windows, Hwnd browser, std::uint8_t kind, bool winNT);

// The browser's own caption part, taken from the first window of class "IEFrame", or "".
std::string FindBrowserCaption(platform::WindowSystem& windows);

class TWindowInfo {
  public:
    // Reads the address by kind.
    TWindowInfo(platform::WindowSystem& windows, platform::System& system, std::string caption, std::uint8_t kind,
                Hwnd handle, std::string captionCheck = std::string(kDefaultCaptionCheck));

    Hwnd Handle;
    std::string Caption; // display caption
    std::string URL;
    bool Killed = false;
    std::uint8_t Kind;
    std::string Reasons;
    bool Unchanged = false;
    // A page its browser names exactly (through its bridge), not a window read from outside.
    bool NamedPage = false;
    std::int32_t Points = 0;

    std::int32_t Age() const { return Age_; }
    // Changes Age only while it is 0 or more: marks are final.
    void SetAge(std::int32_t age);

    std::string DisplayCaption() const;
    // Reads the address again into URL.
    const std::string& ReadURL();
    std::string DetailText() const;

    // Asks the window to close, once per refresh and never when it is hung or holds other
    // pages too; plays the sound file when it exists ("" for a silent kill).
    void Kill(const std::string& soundFile);

  private:
    friend class TIEList;
    struct NoRead {};
    TWindowInfo(NoRead, platform::WindowSystem& windows, platform::System& system, std::string caption,
                std::uint8_t kind, Hwnd handle, std::string captionCheck, bool winNT);

    // The window whose text is the address; 0 when the kind has none or the chain is broken.
    Hwnd AddressWindow() const;
    // Turns the text read from the address window into the URL by the kind's rules.
    void SetURLFromText(std::string text);

    platform::WindowSystem* Windows_;
    platform::System* System_;
    std::string CaptionCheck_;
    bool WinNT_;
    std::int32_t Age_ = 0;
};

} // namespace pw
