/*
 * Turns one browser window into a smart-point total and a text report that explains it.
 * ScoreWindow is the entry point: it first decides whether the window is to be scored at all, then
 * adds up three sources. GeneralPoints looks at the live window through the window system, while
 * the caption and the URL are counted against the engine's current checks. Each source delivers
 * points together with report lines, and the lines are kept only when their source scored above
 * zero. Nothing is stored between calls.
 */
#include "core/ScoreWindow.h"

#include "core/SmartEngine.h"
#include "base/TextUtil.h"
#include "platform/WindowSystem.h"

#include <algorithm>
#include <limits>

namespace pw {

namespace {

// A handle of 0 means the part was not found.
struct BrowserParts {
    Hwnd AddressBar = 0;
    Hwnd NavigateToolbar = 0;
    Hwnd MenuBar = 0;
    Hwnd StatusBar = 0;
};

BrowserParts FindBrowserParts(platform::WindowSystem& ws, Hwnd handle, bool isWinNT) {
    BrowserParts parts;
    // A lookup below a missing window must find nothing: the system would search the
    // top-level windows instead.
    auto child = [&ws](Hwnd parent, std::string_view cls, Hwnd after = 0) -> Hwnd {
        return parent ? ws.findChild(parent, cls, after) : 0;
    };
    // The container's class name depends on the system, with plain "Worker" as second choice.
    // Without a container, every part inside the rebar stays 0, but the status bar hangs directly
    // below the window and can still be found.
    Hwnd worker = child(handle, isWinNT ? "WorkerW" : "WorkerA");
    if (!worker) worker = child(handle, "Worker");
    Hwnd rebar = child(worker, "rebarwindow32");
    parts.AddressBar = child(child(rebar, "comboboxex32"), "ComboBox");
    // The toolbars share one class, so only their order tells them apart: the first is skipped,
    // the second is the navigate toolbar, the third the menu bar. The menu bar search needs both
    // earlier handles, because searching after 0 starts at the first toolbar again and would
    // report that one as the menu bar.
    Hwnd firstToolbar = child(rebar, "toolbarwindow32");
    parts.NavigateToolbar = child(rebar, "toolbarwindow32", firstToolbar);
    if (firstToolbar && parts.NavigateToolbar) parts.MenuBar = child(rebar, "toolbarwindow32", parts.NavigateToolbar);
    parts.StatusBar = child(handle, "msctls_statusbar32");
    return parts;
}

// 'a', 'b' and 'c'
std::string NameList(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += (i + 1 == names.size()) ? " and " : ", ";
        out += names[i];
    }
    return out;
}

// Clamps to the 32-bit range instead of wrapping: 2147483647 + 50 stays 2147483647.
std::int32_t Saturate(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace

TGeneralPoints GeneralPoints(platform::WindowSystem& ws, Hwnd handle, std::string_view url,
                             const TScoreOptions& options) {
    TGeneralPoints result;
    // A window that has gone meanwhile reads as an empty rectangle.
    const TRect r = ws.windowRect(handle).value_or(TRect{});
    // Widened before subtracting so that extreme coordinates can't overflow. Left 0, Right 467,
    // Top 0, Bottom 59 gives 468x60, factor 7.8; the empty rectangle of a vanished window gives
    // 1x1.
    const std::int64_t w = std::int64_t(r.Right) - r.Left + 1;
    const std::int64_t h = std::int64_t(r.Bottom) - r.Top + 1;
    const double factor = h != 0 ? double(w) / double(h) : 0.0;
    result.Lines.push_back("Window size\t: " + std::to_string(w) + "x" + std::to_string(h) + " (factor " +
                           FormatFixed(factor, 1, true) + ")");

    // Both bounds are exclusive: a top of -11 to -99 scores, -10 and -100 do not.
    if (r.Top < -10 && r.Top > -100) {
        result.Points += 50;
        result.Lines.push_back("Window is above the top of the screen (50 points)");
    }

    const BrowserParts parts = FindBrowserParts(ws, handle, options.IsWinNT);
    const std::pair<Hwnd, const char*> named[] = {{parts.AddressBar, "'address bar'"},
                                                  {parts.NavigateToolbar, "'navigate toolbar'"},
                                                  {parts.MenuBar, "'menubar'"},
                                                  {parts.StatusBar, "'statusbar'"}};
    std::vector<std::string> missing;
    // A part that exists but is hidden counts as missing too.
    for (const auto& [part, name] : named)
        if (!part || !ws.isVisible(part)) missing.emplace_back(name);
    // One missing part is tolerated. The checks below then don't run, but points for the position
    // are kept.
    if (missing.size() < 2) return result;

    const std::string count = std::to_string(missing.size());
    result.Lines.push_back("Window is treated like a dialog because it has no " + NameList(missing) + " (" + count +
                           " points).");
    bool aboutBlank = false;
    if (options.DetectImagePopups && UpperCase(url) == "ABOUT:BLANK") {
        aboutBlank = true;
        result.Points += 50;
        result.Lines.push_back("...the dialog has 'about:blank' as URL (50 points)");
    }
    // One point per missing part, so 2 to 4. With three missing, about:blank and a banner shape
    // this makes 50 + 3 + 55 = 108.
    result.Points += static_cast<std::int32_t>(missing.size());

    // An unreadable placement counts as not maximized, so the banner and size checks still apply.
    const auto placement = ws.placement(handle);
    const bool maximized = placement && placement->ShowCmd == ShowCommand::ShowMaximized;
    if (options.SmartBanner && !maximized && h != 0 && options.SmartBannerMinFactor <= factor &&
        factor < options.SmartBannerMaxFactor) {
        result.Points += 55;
        // Carries on from the about:blank line when there is one.
        result.Lines.push_back(aboutBlank ? "...also, the window is a BANNER! (55 points)"
                                          : "The window is a BANNER! (55 points)");
    }
    // Both sides must exceed 80 percent: on a 1920x1080 screen, 1600x900 scores but 1600x800 does
    // not. These points can come on top of the banner's.
    if (options.SmartSize && !maximized) {
        const TSize screen = ws.screenSize();
        if (screen.Width > 0 && screen.Height > 0 && double(r.Right - std::int64_t(r.Left)) / screen.Width > 0.8 &&
            double(r.Bottom - std::int64_t(r.Top)) / screen.Height > 0.8) {
            result.Points += 50;
            result.Lines.push_back(
                "The window is not maximized and the it's is BIG (larger than 80 procent of the screen) (50 points)");
        }
    }
    return result;
}

TWindowScore ScoreWindow(platform::WindowSystem& ws, const TSmartEngine& engine, const TScoreInput& window,
                         bool ignoreAge, const TScoreOptions& options) {
    TWindowScore score;
    if (options.WindowsHidden) {
        score.Points = 0;
        score.Reasons = "Window is not visible, no calculations done";
        return score;
    }
    // A window exactly as old as the limit is still scored. An older one returns without any
    // report, unless the caller ignores age.
    if (!ignoreAge && options.DisableSmartAfterAWhile && options.TimeBeforeDisabling < window.Age) return score;

    std::vector<std::string> report;
    auto holdsNonBlank = [&report] {
        return std::any_of(report.begin(), report.end(), [](const std::string& l) { return !Trim(l).empty(); });
    };
    // The blank separator line is added only once the report holds text, so it never starts with
    // one.
    auto addSection = [&](const char* title, const std::vector<std::string>& lines) {
        if (holdsNonBlank()) report.emplace_back();
        report.emplace_back(title);
        report.insert(report.end(), lines.begin(), lines.end());
    };

    const TGeneralPoints general = GeneralPoints(ws, window.Handle, window.URL, options);
    if (general.Points > 0) addSection("[General points]", general.Lines);
    const TPointCount caption = TSmartEngine::CountPoints(window.Caption, engine.CurrentCaptionChecks());
    if (caption.Points > 0) addSection("[Window caption points]", SplitLines(caption.Report));
    const TPointCount url = TSmartEngine::CountPoints(window.URL, engine.CurrentURLChecks());
    if (url.Points > 0) addSection("[Window URL points]", SplitLines(url.Report));

    // Summed in 64 bits, then clamped. A source at or below zero has no section in the report, yet
    // its points still enter the total.
    const std::int32_t total = Saturate(std::int64_t(general.Points) + caption.Points + url.Points);
    if (total != 0) {
        if (holdsNonBlank()) report.emplace_back();
        report.push_back("Altogether we come to a total of " + std::to_string(total) + " points");
    } else {
        report.emplace_back("This window does not deserve any smart points, therefor we'll call it a GOOD window :)");
    }
    score.Result = total;
    score.Points = total;
    score.Reasons = JoinLinesCRLF(report);
    return score;
}

} // namespace pw
