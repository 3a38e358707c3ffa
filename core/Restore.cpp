#include "core/Restore.h"

#include "core/BlexItems.h"
#include "core/IEList.h"
#include "core/Ports.h"
#include "base/TextUtil.h"
#include "core/Trash.h"
#include "core/WindowActions.h"
#include "core/WindowInfo.h"
#include "platform/System.h"
#include "platform/WindowSystem.h"
#include "system/Win32Calls.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace pw {

TExclusionPattern ExclusionPattern(std::string_view url) {
    if (!StartsText("HTTP://", url)) return {std::string(url), true};
    const std::string_view rest = url.substr(7);
    const auto slash = rest.find('/');
    if (slash != std::string_view::npos) return {"http://" + std::string(rest.substr(0, slash)) + "*", false};
    return {"http://" + std::string(rest) + "*", true};
}

std::string RestoreCommandLine(std::string_view browserPath, std::string_view url) {
    std::string line;
    const bool quoted = browserPath.starts_with('"');
    if (!quoted && browserPath.find(' ') != std::string_view::npos)
        line = "\"" + std::string(browserPath) + "\"";
    else
        line = browserPath;
    line += " \"";
    // Quoted by the usual command-line rules (backslashes before a quote doubled, the quote
    // escaped), so the address arrives as it is; control characters cannot travel in a
    // command line and are percent-encoded, as the browser reads them back.
    std::size_t backslashes = 0;
    for (const char ch : url) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"') {
            line.append(backslashes * 2 + 1, '\\');
        } else {
            line.append(backslashes, '\\');
        }
        backslashes = 0;
        if (c < 0x20 || c == 0x7F) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            line += buf;
        } else {
            line += ch;
        }
    }
    line.append(backslashes * 2, '\\');
    line += "\"";
    return line;
}

// Adds the text to the list, or enables the item that already matches it.
static void AddOrEnable(TBLEXItems& list, const std::string& text, TDateTime now) {
    const int i = MatchListItem(text, list, false);
    if (i < 0)
        list.Add(text, 0, now, true, false);
    else
        list.Items(i).SetEnabled(true);
}

void ExcludeTrashItem(const TTrashItem& item, TBlexLists& lists, TDateTime now) {
    const TExclusionPattern p = ExclusionPattern(item.URL);
    if (p.ExcludeCaption) AddOrEnable(*lists.CaptionExclusionlist, item.Caption, now);
    AddOrEnable(*lists.URLExclusionlist, p.Pattern, now);
    if (int i = MatchEnabledListItem(p.Pattern, *lists.URLBlacklist); i >= 0)
        lists.URLBlacklist->Items(i).SetEnabled(false);
    if (int i = MatchEnabledListItem(item.Caption, *lists.CaptionBlacklist); i >= 0)
        lists.CaptionBlacklist->Items(i).SetEnabled(false);
}

namespace {

constexpr int kFindAttempts = 21;
constexpr std::uint32_t kAttemptWaitMs = 200;
constexpr int kRealBrowserFindAttempts = 50;

bool IsBrowserFrameClass(const std::string& cls) {
    return cls == "IEFrame" || UpperCase(cls) == "CABINETWCLASS";
}

// The first hidden browser frame, preferring one of the started process: a frame hidden by
// someone else (boss mode) must not be taken for the new one while the new one exists.
Hwnd FindHiddenBrowserFrame(platform::WindowSystem& windows, ProcessId pid) {
    Hwnd first = 0;
    for (Hwnd w : windows.topLevelWindows()) {
        if (!IsBrowserFrameClass(windows.className(w)) || windows.isVisible(w)) continue;
        if (windows.processOf(w) == pid) return w;
        if (first == 0) first = w;
    }
    return first;
}

void HideWindow(platform::WindowSystem& windows, Hwnd w) {
    if (w != 0) windows.setWindowPos(w, 0, 0, 0, 0, swp::HideWindow);
}

bool IsReadAddress(std::string_view url) {
    for (std::string_view placeholder : {kUrlHung, kUrlUnknown, kUrlNoUrl, kUrlNetscape6, kUrlGainGator})
        if (url == placeholder) return false;
    return !url.empty();
}

// A real browser opens the address in a new window of its running instance (the started
// process usually hands it over and ends), so the new window is found as the browser's
// window that was not there before.
Hwnd RestoreInRealBrowser(const TTrashItem& item, TRestoreServices& s) {
    platform::TWatchedBrowser browser;
    browser.Command = item.BrowserCommand;
    const auto argv = IsReadAddress(item.URL) ? platform::NewWindowArguments(browser, item.URL, item.BrowserInstance)
                                              : std::vector<std::string>{};
    if (argv.empty()) {
        s.UserDialogs.messageBox("Could not restore the window: " + item.Browser +
                                     (item.BrowserCommand.empty() ? " has no command to open an address with."
                                                                  : " cannot be given this address."),
                                 "Error", MsgIcon::Error);
        return 0;
    }
    std::vector<Hwnd> before;
    for (Hwnd w : s.Windows.topLevelWindows())
        if (s.Windows.realBrowserOf(w) == item.Browser) before.push_back(w);
    auto& pending = PendingBrowserRestores();
    pending.push_back(item.Browser);
    auto settle = [&pending, &item] {
        if (auto it = std::find(pending.begin(), pending.end(), item.Browser); it != pending.end()) pending.erase(it);
    };
    if (!s.System.startProgram(argv)) {
        settle();
        s.UserDialogs.messageBox("Could not restore process!", "Error", MsgIcon::Error);
        return 0;
    }
    // A real browser's window shows once its address has been read: allow for that.
    for (int attempt = 0; attempt < kRealBrowserFindAttempts; ++attempt) {
        s.System.sleep(kAttemptWaitMs);
        s.Events.processMessages();
        for (Hwnd w : s.Windows.topLevelWindows()) {
            if (s.Windows.realBrowserOf(w) != item.Browser || std::find(before.begin(), before.end(), w) != before.end())
                continue;
            RestoredWindows().push_back(w);
            settle();
            const TRect& r = item.WindowRect;
            if (r.Left >= 0 && r.width() > 0 && r.height() > 0)
                s.Windows.setWindowPos(w, r.Left, r.Top, r.width(), r.height(), swp::NoZOrder);
            return w;
        }
    }
    // The browser may still be starting: it is not ended, its window is judged when it comes.
    settle();
    return 0;
}

} // namespace

Hwnd RestoreTrashItem(const std::string& commandLine, const TTrashItem& trashItem, bool exclude, TRestoreServices& s) {
    // A copy: the trash list may change while pending events run between the attempts.
    const TTrashItem item = trashItem;
    if (exclude) ExcludeTrashItem(item, s.Lists, s.System.now());
    if (!item.Note.empty()) {
        // Never closed: the page is still in its window, which is brought forward.
        if (!s.Windows.isWindow(item.Window)) return 0;
        ActivateWindow(s.Windows, item.Window);
        return item.Window;
    }
    if (!item.Browser.empty()) return RestoreInRealBrowser(item, s);

    const auto pid = s.System.startProcess(commandLine, ShowCommand::Hide);
    if (!pid) return 0;

    Hwnd found = 0;
    for (int attempt = 0; attempt < kFindAttempts && found == 0; ++attempt) {
        found = FindHiddenBrowserFrame(s.Windows, *pid);
        if (found != 0) {
            RestoredWindows().push_back(found);
            const TRect& r = item.WindowRect;
            // A negative left edge is where a minimised window is parked, and an empty rectangle
            // means the window was gone when it was put in the trash: either would lose the window.
            if (r.Left < 0 || r.width() <= 0 || r.height() <= 0)
                s.Windows.showWindow(found, ShowCommand::Show);
            else
                s.Windows.setWindowPos(found, r.Left, r.Top, r.width(), r.height(), swp::ShowWindow);
        }
        s.System.sleep(kAttemptWaitMs);
        s.Events.processMessages();
    }
    if (found == 0) {
        s.UserDialogs.messageBox("Could not restore process!", "Error", MsgIcon::Error);
        s.System.terminateProcess(*pid, 0);
        return 0;
    }

    if (item.NoChrome) {
        const bool winNT = IsWinNT(s.System);
        const auto chain = AddressBarChain(s.Windows, found, winNT);
        HideWindow(s.Windows, chain[0]);
        s.Windows.postMessage(found, msg::WM_SIZE, msg::SIZE_RESTORED, 0);
        for (std::size_t i = 1; i < chain.size(); ++i)
            HideWindow(s.Windows, chain[i]);
    }
    return found;
}

} // namespace pw
