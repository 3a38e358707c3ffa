/*
 * Checks the points and the exact report text that the scoring functions give to browser windows
 * built on a simulated desktop. The fixture adds a window with a chosen rectangle and set of
 * toolbars, and the tests pass its handle to GeneralPoints, or to ScoreWindow together with a
 * caption, URL and age. GeneralPoints is driven by a table of windows at the edges of the rules.
 * ScoreWindow is checked for how it adds caption and URL matches from the engine to those points,
 * and for the cases where it does not judge a window. Entries added to the engine's lists count
 * only after MakeCurrent, so a test has to call that before it expects them in a total.
 */
#include "core/ScoreWindow.h"
#include "core/SmartEngine.h"
#include "platform/sim/SimPlatform.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using pw::TScoreInput;
using pw::TScoreOptions;
using pw::platform::sim::IEWindowSpec;
using pw::platform::sim::PartState;

namespace {

// A hidden part is expected to cost the same as a missing one: the case with address H and menu M
// scores 2 points, one for each.
constexpr PartState V = PartState::Visible, H = PartState::Hidden, M = PartState::Missing;

// The defaults describe a complete browser window, so kAllParts needs no values and a case names
// the four states only when something is absent. The order is address, navigate, menu, status,
// which the positional initialisers such as {V, V, V, M} rely on.
struct Parts {
    PartState address = V, navigate = V, menu = V, status = V;
};
const Parts kAllParts{};
const Parts kNoParts{M, M, M, M};

// Screen of the sim desktop: 1024 x 768.
const TScoreOptions kAllOn{.DetectImagePopups = true, .SmartBanner = true, .SmartSize = true};
// Relies on the switches being off by default: the cases that use it expect a 300 x 80 dialog and
// an about:blank dialog to score just the 4 points for their absent parts.
const TScoreOptions kAllOff{};

// Every test gets a fresh desktop and engine, so windows and list entries from one test cannot add
// points in another. The helper returns the frame handle, which is what the scoring functions take
// and what removeWindow needs afterwards.
class ScoreWindowTest : public ::testing::Test {
  protected:
    ScoreWindowTest()
        : platform(pw::platform::sim::createSimPlatform()), desktop(pw::platform::sim::desktopOf(*platform)),
          ws(*platform->windows), engine(dir.file("SmartEngine.ini")) {}

    // The default worker class suits the default options: with WorkerW a window with all parts
    // scores 0. A class that does not fit the system family would hide three of the parts and add
    // 3 points.
    pw::Hwnd addWindow(pw::TRect rect, Parts parts, bool maximized = false, std::string workerClass = "WorkerW") {
        IEWindowSpec spec;
        spec.caption = "Test - Microsoft Internet Explorer";
        spec.rect = rect;
        spec.workerClass = std::move(workerClass);
        spec.addressBar = parts.address;
        spec.navigateToolbar = parts.navigate;
        spec.menuBar = parts.menu;
        spec.statusBar = parts.status;
        pw::Hwnd frame = desktop.addIEWindow(spec).frame;
        // Sets the show state only. The rectangle stays as given, which is why the maximised cases
        // still report sizes such as 301x81.
        if (maximized) desktop.setPlacement(frame, pw::ShowCommand::ShowMaximized, 0);
        return frame;
    }

    // Members are built in this order, whatever the constructor's list says. The directory must
    // exist before the engine gets a file path in it, and the platform before the two references
    // taken from it. Destruction runs in reverse, so the directory outlives the engine.
    pw::test::TempDir dir;
    std::unique_ptr<pw::platform::Platform> platform;
    pw::platform::sim::SimDesktop& desktop;
    pw::platform::WindowSystem& ws;
    pw::TSmartEngine engine;
};

// One window and what GeneralPoints must return for it. The lines are compared whole and in order,
// so a changed wording or a swapped rule fails even when the points still add up.
struct GeneralCase {
    const char* name;
    pw::TRect rect;
    Parts parts;
    std::string url;
    bool maximized;
    TScoreOptions options;
    int points;
    std::vector<std::string> lines;
};

const char* const kDialog4 = "Window is treated like a dialog because it has no 'address bar', 'navigate toolbar', "
                             "'menubar' and 'statusbar' (4 points).";
const char* const kAbove = "Window is above the top of the screen (50 points)";
const char* const kAboutBlank = "...the dialog has 'about:blank' as URL (50 points)";
const char* const kBanner = "The window is a BANNER! (55 points)";
// Used in place of kBanner when the about:blank line comes before it. Only the wording differs;
// the points are 55 in both.
const char* const kBannerAfterBlank = "...also, the window is a BANNER! (55 points)";
const char* const kBig =
    "The window is not maximized and the it's is BIG (larger than 80 procent of the screen) (50 points)";

// Rectangles are left, top, right, bottom, and the size line counts both edges: {0, -11, 800, 589}
// gives 801 x 601 and a factor of 801 / 601, shown as 1.3. Points add up over the rules, so a 300
// x 80 dialog without parts gets 4 + 55 = 59, and 109 with about:blank. The size rule needs width
// and height both above 80 percent: a width of 819 stays under 1024 * 0.8 = 819.2, so that dialog
// is not big although its height of 700 is above 614.4.
TEST_F(ScoreWindowTest, GeneralPointsRulesThresholdsAndTexts) {
    // The default range starts at 3, so a window large enough for the size rule could hardly be a
    // banner too. With 1 to 2, the 1001 x 751 window of the last case has a factor of 1.3 and
    // meets all rules: 50 + 4 + 50 + 55 + 50 = 209.
    TScoreOptions bannerFrom1To2 = kAllOn;
    bannerFrom1To2.SmartBannerMinFactor = 1;
    bannerFrom1To2.SmartBannerMaxFactor = 2;
    const GeneralCase cases[] = {
        // Position above the screen: -11 to -99 only.
        {"top -10", {0, -10, 800, 590}, kAllParts, "", false, kAllOn, 0, {"Window size\t: 801x601 (factor 1.3)"}},
        {"top -11",
         {0, -11, 800, 589},
         kAllParts,
         "",
         false,
         kAllOn,
         50,
         {"Window size\t: 801x601 (factor 1.3)", kAbove}},
        {"top -99",
         {0, -99, 800, 501},
         kAllParts,
         "",
         false,
         kAllOn,
         50,
         {"Window size\t: 801x601 (factor 1.3)", kAbove}},
        {"top -100", {0, -100, 800, 500}, kAllParts, "", false, kAllOn, 0, {"Window size\t: 801x601 (factor 1.3)"}},
        {"factor with thousands separator",
         {0, 0, 2000, 0},
         kAllParts,
         "",
         false,
         kAllOn,
         0,
         {"Window size\t: 2001x1 (factor 2,001.0)"}},
        // One missing part is no dialog: no about:blank, banner or size points either.
        {"only the status bar missing",
         {0, 0, 300, 80},
         {V, V, V, M},
         "about:blank",
         false,
         kAllOn,
         0,
         {"Window size\t: 301x81 (factor 3.7)"}},
        {"two missing parts",
         {100, 100, 500, 400},
         {H, V, M, V},
         "",
         false,
         kAllOn,
         2,
         {"Window size\t: 401x301 (factor 1.3)",
          "Window is treated like a dialog because it has no 'address bar' and 'menubar' (2 points)."}},
        {"three missing parts",
         {100, 100, 500, 400},
         {M, H, V, M},
         "",
         false,
         kAllOn,
         3,
         {"Window size\t: 401x301 (factor 1.3)", "Window is treated like a dialog because it has no 'address bar', "
                                                 "'navigate toolbar' and 'statusbar' (3 points)."}},
        // Banner: W / H from the size line, one more than the true size.
        {"468x60 is no banner",
         {0, 0, 468, 60},
         kNoParts,
         "",
         false,
         kAllOn,
         4,
         {"Window size\t: 469x61 (factor 7.7)", kDialog4}},
        {"300x80 is a banner",
         {0, 0, 300, 80},
         kNoParts,
         "",
         false,
         kAllOn,
         59,
         {"Window size\t: 301x81 (factor 3.7)", kDialog4, kBanner}},
        {"factor exactly at the minimum is a banner",
         {0, 0, 299, 99},
         kNoParts,
         "",
         false,
         kAllOn,
         59,
         {"Window size\t: 300x100 (factor 3.0)", kDialog4, kBanner}},
        {"factor exactly at the maximum is no banner",
         {0, 0, 499, 99},
         kNoParts,
         "",
         false,
         kAllOn,
         4,
         {"Window size\t: 500x100 (factor 5.0)", kDialog4}},
        {"banner off",
         {0, 0, 300, 80},
         kNoParts,
         "",
         false,
         kAllOff,
         4,
         {"Window size\t: 301x81 (factor 3.7)", kDialog4}},
        {"maximised banner-shaped dialog",
         {0, 0, 300, 80},
         kNoParts,
         "",
         true,
         kAllOn,
         4,
         {"Window size\t: 301x81 (factor 3.7)", kDialog4}},
        // about:blank in any case, and only exactly.
        {"about:blank in mixed case",
         {0, 0, 400, 400},
         kNoParts,
         "About:BLANK",
         false,
         kAllOn,
         54,
         {"Window size\t: 401x401 (factor 1.0)", kDialog4, kAboutBlank}},
        {"URL only beginning with about:blank",
         {0, 0, 400, 400},
         kNoParts,
         "about:blank?x",
         false,
         kAllOn,
         4,
         {"Window size\t: 401x401 (factor 1.0)", kDialog4}},
        {"about:blank without image pop-up detection",
         {0, 0, 400, 400},
         kNoParts,
         "about:blank",
         false,
         kAllOff,
         4,
         {"Window size\t: 401x401 (factor 1.0)", kDialog4}},
        {"about:blank banner",
         {0, 0, 300, 80},
         kNoParts,
         "about:blank",
         false,
         kAllOn,
         109,
         {"Window size\t: 301x81 (factor 3.7)", kDialog4, kAboutBlank, kBannerAfterBlank}},
        // Big: the true width and height against the 1024 x 768 screen.
        {"huge dialog",
         {0, 0, 1000, 700},
         kNoParts,
         "",
         false,
         kAllOn,
         54,
         {"Window size\t: 1001x701 (factor 1.4)", kDialog4, kBig}},
        {"true width at 80 percent is not big",
         {0, 0, 819, 700},
         kNoParts,
         "",
         false,
         kAllOn,
         4,
         {"Window size\t: 820x701 (factor 1.2)", kDialog4}},
        {"maximised huge dialog",
         {0, 0, 1000, 700},
         kNoParts,
         "",
         true,
         kAllOn,
         4,
         {"Window size\t: 1001x701 (factor 1.4)", kDialog4}},
        {"huge window with all parts",
         {0, 0, 1000, 700},
         kAllParts,
         "",
         false,
         kAllOn,
         0,
         {"Window size\t: 1001x701 (factor 1.4)"}},
        {"everything at once",
         {0, -50, 1000, 700},
         kNoParts,
         "about:blank",
         false,
         bannerFrom1To2,
         209,
         {"Window size\t: 1001x751 (factor 1.3)", kAbove, kDialog4, kAboutBlank, kBannerAfterBlank, kBig}},
    };
    for (const auto& c : cases) {
        const pw::Hwnd w = addWindow(c.rect, c.parts, c.maximized);
        const pw::TGeneralPoints got = pw::GeneralPoints(ws, w, c.url, c.options);
        // EXPECT rather than ASSERT lets the loop go on after a mismatch, so the window is still
        // removed and the remaining cases still run.
        EXPECT_EQ(got.Points, c.points) << c.name;
        EXPECT_EQ(got.Lines, c.lines) << c.name;
        desktop.removeWindow(w);
    }
}

// The address bar, navigate toolbar and menu bar are found through the worker window, the status
// bar without it. A full browser whose worker class does not fit IsWinNT therefore looks like a
// dialog with three parts missing. Plain Worker is accepted for both families. The 400 x 400
// window and empty URL keep other rules from adding points.
TEST_F(ScoreWindowTest, TheWorkerClassFollowsTheSystemFamily) {
    struct Case {
        const char* workerClass;
        bool isWinNT;
        int points; // 3: the worker was not found, so only the status bar is there
    } cases[] = {
        {"WorkerW", true, 0}, {"WorkerA", false, 0}, {"Worker", true, 0},
        {"Worker", false, 0}, {"WorkerA", true, 3},  {"WorkerW", false, 3},
    };
    for (const auto& c : cases) {
        const pw::Hwnd w = addWindow({0, 0, 400, 400}, kAllParts, false, c.workerClass);
        TScoreOptions options;
        options.IsWinNT = c.isWinNT;
        EXPECT_EQ(pw::GeneralPoints(ws, w, "", options).Points, c.points) << c.workerClass << " " << c.isWinNT;
        desktop.removeWindow(w);
    }
}

TEST_F(ScoreWindowTest, ReportJoinsTheSectionsWithEmptyLinesAndTheTotal) {
    engine.CaptionChecks().Add("free", 10, true);
    engine.URLChecks().Add("ads", 5, false);
    const pw::Hwnd banner = addWindow({0, 0, 300, 80}, kNoParts);
    const TScoreInput window{banner, "Free stuff", "http://ads.example/", 0};

    // The lists count only once they are made current (the window list does so at each refresh).
    EXPECT_EQ(pw::ScoreWindow(ws, engine, window, false, kAllOn).Result, 59);
    engine.MakeCurrent();
    const pw::TWindowScore got = pw::ScoreWindow(ws, engine, window, false, kAllOn);
    EXPECT_EQ(got.Result, 74);
    EXPECT_EQ(got.Points, 74);
    EXPECT_EQ(got.Reasons, std::string("[General points]\r\nWindow size\t: 301x81 (factor 3.7)\r\n") + kDialog4 +
                               "\r\n" + kBanner +
                               "\r\n\r\n[Window caption points]\r\nFREE at position 1 (10 points)\r\n\r\n"
                               "[Window URL points]\r\nADS at position 8 (5 points)\r\n\r\n"
                               "Altogether we come to a total of 74 points\r\n");

    // Without general points the report begins with the caption section.
    const pw::Hwnd normal = addWindow({0, 0, 800, 600}, kAllParts);
    // An empty URL leaves out the URL section, and a window without general points leaves out that
    // whole section, its size line included.
    const pw::TWindowScore captionOnly = pw::ScoreWindow(ws, engine, {normal, "free", "", 0}, false, kAllOn);
    EXPECT_EQ(captionOnly.Reasons, "[Window caption points]\r\nFREE at position 1 (10 points)\r\n\r\n"
                                   "Altogether we come to a total of 10 points\r\n");
}

// Result is a plain number, while Points can also be empty, which tells a window that was not
// judged because of its age from one that was judged and got 0. The engine has no entries here, so
// the 4 points of the dialog come from its absent parts alone.
TEST_F(ScoreWindowTest, GoodWindowsHiddenWindowsAndTheAgeLimit) {
    const char* const good =
        "This window does not deserve any smart points, therefor we'll call it a GOOD window :)\r\n";
    const pw::Hwnd normal = addWindow({0, 0, 1000, 700}, kAllParts); // huge, but a full browser
    // Square and small on purpose: a factor of 1.0 is outside the banner range and 400 is well
    // under 80 percent of the screen.
    const pw::Hwnd dialog = addWindow({0, 0, 400, 400}, kNoParts);
    TScoreOptions hidden = kAllOn;
    hidden.WindowsHidden = true;
    TScoreOptions limit = kAllOn;
    limit.DisableSmartAfterAWhile = true;
    // The limit itself is still judged: age 5 scores 4 points, age 6 gives a Result of 0, no
    // Points and an empty report unless the age is ignored. A negative age such as -2 is below the
    // limit and is judged as well.
    limit.TimeBeforeDisabling = 5;

    struct Case {
        const char* name;
        pw::Hwnd window;
        std::int32_t age;
        bool ignoreAge;
        TScoreOptions options;
        std::int32_t result;
        std::optional<std::int32_t> points;
        const char* reasons; // nullptr: the full report, checked elsewhere
    } cases[] = {
        {"good window", normal, 0, false, kAllOn, 0, 0, good},
        {"hidden by the boss key", dialog, 0, true, hidden, 0, 0, "Window is not visible, no calculations done"},
        {"age at the limit is judged", dialog, 5, false, limit, 4, 4, nullptr},
        {"older than the limit", dialog, 6, false, limit, 0, std::nullopt, ""},
        {"older, age ignored", dialog, 6, true, limit, 4, 4, nullptr},
        {"older, limit off", dialog, 6, false, kAllOn, 4, 4, nullptr},
        {"marked windows are never too old", dialog, -2, false, limit, 4, 4, nullptr},
    };
    for (const auto& c : cases) {
        const pw::TWindowScore got = pw::ScoreWindow(ws, engine, {c.window, "", "", c.age}, c.ignoreAge, c.options);
        EXPECT_EQ(got.Result, c.result) << c.name;
        EXPECT_EQ(got.Points, c.points) << c.name;
        // A null pointer must not reach the string comparison. The empty text of the too-old case
        // is not null, so that one is compared.
        if (c.reasons) {
            EXPECT_EQ(got.Reasons, c.reasons) << c.name;
        }
    }
}

} // namespace
