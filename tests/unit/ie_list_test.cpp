/*
 * Checks how the browser window list finds, names and tracks windows, using a simulated desktop in
 * place of the real one. A test puts windows on the desktop, calls Refresh, and looks the entries
 * up by handle. Each refresh is also compared with the one before it: ages and marks follow the
 * handle, while Unchanged follows caption and address. What a test sets up, such as keys, restored
 * handles, caption check or engine, therefore has to be in place before the Refresh that should
 * see it.
 */
#include "base/Exceptions.h"
#include "core/IEList.h"
#include "core/SmartEngine.h"
#include "core/WindowInfo.h"
#include "platform/sim/SimPlatform.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace pw;
using platform::sim::CloseBehaviour;
using platform::sim::IEWindowSpec;
using platform::sim::PartState;
using platform::sim::WindowSpec;

namespace {

class BrowserWindows : public ::testing::Test {
  protected:
    // The register of restored windows lives outside the fixture. It is emptied before and after
    // each test so that a handle left in it cannot mark a window of the next one.
    void SetUp() override { RestoredWindows().clear(); }
    void TearDown() override { RestoredWindows().clear(); }

    Hwnd AddIE(const std::string& caption, const std::string& url, bool visible = true) {
        return desk.addIEWindow({.caption = caption, .url = url, .visible = visible}).frame;
    }

    // A Netscape window with its address in the second frame child; the first one holds a decoy.
    Hwnd AddNetscape(const std::string& caption, const std::string& url) {
        const Hwnd top = desk.addWindow({.cls = "MozillaWindowClass", .text = caption});
        const Hwnd frame = desk.addChild(top, {.cls = "Afx:400000:808:10011:10:0"});
        for (const std::string& text : {std::string("http://decoy/"), url}) {
            const Hwnd part = desk.addChild(frame, {.cls = "afx:400000:809:10011:10:0"});
            const Hwnd dialog = desk.addChild(part, {.cls = "#32770"});
            const Hwnd combo = desk.addChild(dialog, {.cls = "ComboBox"});
            desk.addChild(combo, {.cls = "Edit", .text = text});
        }
        return top;
    }

    // Gives null for a window that is not listed, which several tests use to show that it was left
    // out. Tests call it again after a Refresh and do not keep the old pointer.
    const TWindowInfo* Entry(Hwnd h) { return list.FindByHandle(h); }

    // The order of these three members matters: desk and list are both built from *plat, so plat
    // has to be constructed first and destroyed last.
    std::unique_ptr<platform::Platform> plat = platform::sim::createSimPlatform();
    platform::sim::SimDesktop& desk = platform::sim::desktopOf(*plat);
    TIEList list{*plat->windows, *plat->system};
};

} // namespace

TEST_F(BrowserWindows, ListsBrowserWindowsByCaptionWithKindDisplayCaptionAndAddress) {
    struct Expect {
        Hwnd handle;
        const char* caption;
        std::uint8_t kind;
        const char* url;
    };
    // The windows are created while this array is being filled, in row order. An address of two
    // characters is still shown, while one character or none becomes "(unknown)". The "[NON IE]"
    // prefix is recognised in either case, and such a window gets a fixed text for its address.
    const Expect expected[] = {
        {AddIE("News - Microsoft Internet Explorer", "http://news.example.com/"), "News", 0,
         "http://news.example.com/"},
        {AddIE("Microsoft Internet Explorer", "about:blank"), "", 0, "about:blank"},
        {AddIE("Hidden - Microsoft Internet Explorer", "http://boss.example.com/", false), "Hidden", 0,
         "http://boss.example.com/"},
        {AddIE("Short - MICROSOFT internet explorer", "ab"), "Short", 0, "ab"},
        {AddIE("Tiny - Microsoft Internet Explorer", "a"), "Tiny", 0, "(unknown)"},
        {AddIE("Empty - Microsoft Internet Explorer", ""), "Empty", 0, "(unknown)"},
        {AddIE("A - Microsoft Internet Explorer - Microsoft Internet Explorer", "http://a/"),
         "A - Microsoft Internet Explorer", 0, "http://a/"},
        {AddNetscape("Page - netscape", "http://ns.example.com/"), "Page", 1, "http://ns.example.com/"},
        {desk.addWindow({.cls = "Other", .text = "Broken - Netscape"}), "Broken", 1, "(window appears to be hung)"},
        {desk.addWindow({.cls = "Other", .text = "New - Netscape 6"}), "New", 2, "(cannot get url from NS6)"},
        {desk.addWindow({.cls = "Plain", .text = "[NON IE] Viewer - Microsoft Internet Explorer"}), "[NON IE] Viewer",
         0, "(no url to retrieve)"},
        {desk.addWindow({.cls = "Plain", .text = "[non ie] lower - Netscape"}), "[non ie] lower", 1,
         "(no url to retrieve)"},
    };
    // Three windows that must stay out: one without a browser name, one without a caption, and one
    // where the name starts the caption but does not end it. The count below has room for the 12
    // rows of the table alone.
    desk.addWindow({.cls = "Notepad", .text = "notes.txt - Notepad"});
    desk.addWindow({.cls = "IEFrame", .text = ""});
    desk.addWindow({.cls = "Plain", .text = "Microsoft Internet Explorer is great"});

    list.Refresh();
    ASSERT_EQ(list.Count(), static_cast<int>(std::size(expected)));
    for (const Expect& e : expected) {
        const TWindowInfo* w = Entry(e.handle);
        ASSERT_NE(w, nullptr) << e.caption;
        EXPECT_EQ(w->Caption, e.caption);
        // Converted to int because a std::uint8_t would be printed as a character when the check
        // fails.
        EXPECT_EQ(int(w->Kind), int(e.kind)) << e.caption;
        EXPECT_EQ(w->URL, e.url) << e.caption;
        EXPECT_EQ(w->Age(), 0) << e.caption;
        EXPECT_FALSE(w->Unchanged) << e.caption;
        EXPECT_FALSE(w->Killed) << e.caption;
        EXPECT_EQ(w->Points, 0) << e.caption;
        EXPECT_EQ(w->Reasons, "") << e.caption;
    }
    // Index 6 is the row whose caption ends in the suffix twice. Refresh stripped one and
    // DisplayCaption strips the other. A row added above it would shift this index.
    EXPECT_EQ(list.FindByHandle(expected[6].handle)->DisplayCaption(), "A")
        << "applying it again strips the second suffix";

    // Enumeration order is the Z order, topmost first.
    const auto z = desk.zOrder();
    int next = 0;
    // Walks the Z order and steps forward when the next listed window turns up, skipping windows
    // that are not listed. The end of the list is reached only if the entries stand in the same
    // relative order.
    for (Hwnd h : z)
        if (next < list.Count() && list.Items(next).Handle == h) ++next;
    EXPECT_EQ(next, list.Count());
}

TEST_F(BrowserWindows, AHungBrowserGetsTheHungAddress) {
    const Hwnd hung =
        desk.addIEWindow({.caption = "Frozen - Microsoft Internet Explorer", .url = "http://x/", .hung = true}).frame;
    const Hwnd fine = AddIE("Fine - Microsoft Internet Explorer", "http://fine/");
    list.Refresh();
    // The same text appears for a window whose address control cannot be found, so it does not
    // prove a hang by itself. The second window shows that one hung browser does not spoil the
    // rest.
    EXPECT_EQ(Entry(hung)->URL, "(window appears to be hung)");
    EXPECT_EQ(Entry(fine)->URL, "http://fine/");
}

TEST_F(BrowserWindows, WorkerClassFollowsTheSystemFamily) {
    struct Case {
        platform::sim::WindowsVersion version;
        const char* workerClass;
        bool readable;
    };
    // The class with the W suffix is read on XP and the one with the A suffix on 98, each failing
    // on the other system. The plain name works on both, whatever its case.
    const Case cases[] = {
        {platform::sim::WindowsVersion::WinXP, "WorkerW", true},
        {platform::sim::WindowsVersion::WinXP, "WorkerA", false},
        {platform::sim::WindowsVersion::Win98, "WorkerA", true},
        {platform::sim::WindowsVersion::Win98, "WorkerW", false},
        {platform::sim::WindowsVersion::Win98, "Worker", true},
        {platform::sim::WindowsVersion::WinXP, "worker", true},
    };
    for (const Case& c : cases) {
        // The version changes under a list that already exists, so the list may not settle on a
        // class name when it is constructed.
        desk.setWindowsVersion(c.version);
        const Hwnd h =
            desk.addIEWindow(
                    {.caption = "W - Microsoft Internet Explorer", .url = "http://w/", .workerClass = c.workerClass})
                .frame;
        list.Refresh();
        EXPECT_EQ(Entry(h)->URL, c.readable ? "http://w/" : "(window appears to be hung)") << c.workerClass;
        // The window goes before the next row, so one case cannot affect another.
        desk.removeWindow(h);
    }
}

TEST_F(BrowserWindows, AnotherCaptionCheckListsThatBrowserAsKindZeroReadThroughTheIEChain) {
    const Hwnd other = desk.addWindow({.cls = "MozillaWindowClass", .text = "Start - Mozilla Firefox"});
    const Hwnd ie = AddIE("News - Microsoft Internet Explorer", "http://news/");
    // Replaces the text that identifies a browser and does not add to it: the Internet Explorer
    // window drops out of the list at the next refresh.
    list.SetCaptionCheck("Mozilla Firefox");
    list.Refresh();
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(Entry(other)->Caption, "Start");
    EXPECT_EQ(Entry(other)->Kind, browser_kind::InternetExplorer);
    // The window is listed as kind 0, so its address is looked for in Internet Explorer's child
    // windows. This one has none of them, hence the text for a hung window.
    EXPECT_EQ(Entry(other)->URL, "(window appears to be hung)");
    EXPECT_EQ(Entry(ie), nullptr);

    // An empty check text identifies nothing, rather than every window on the desktop.
    list.SetCaptionCheck("");
    list.Refresh();
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(BrowserWindows, AgeCountsRefreshesAndUnchangedComparesCaptionAndURL) {
    const Hwnd a = desk.addIEWindow({.caption = "A - Microsoft Internet Explorer", .url = "http://a/"}).frame;
    list.Refresh();
    EXPECT_EQ(Entry(a)->Age(), 0);
    EXPECT_FALSE(Entry(a)->Unchanged);

    list.Refresh();
    EXPECT_EQ(Entry(a)->Age(), 1);
    EXPECT_TRUE(Entry(a)->Unchanged);

    // Navigating keeps the age but the window is no longer unchanged.
    const Hwnd edit = plat->windows->findChild(
        plat->windows->findChild(
            plat->windows->findChild(plat->windows->findChild(plat->windows->findChild(a, "WorkerW"), "ReBarWindow32"),
                                     "ComboBoxEx32"),
            "ComboBox"),
        "Edit");
    // The edit field found above, five levels below the frame, holds the address. Changing its
    // text stands for a navigation, with handle and caption left as they were.
    desk.setText(edit, "http://a/next.htm");
    list.Refresh();
    EXPECT_EQ(Entry(a)->Age(), 2);
    EXPECT_FALSE(Entry(a)->Unchanged);

    // A new window with the caption and address of a window of the previous refresh.
    desk.removeWindow(a);
    // A new handle starts again at age 0. Unchanged looks at content instead, and the previous
    // refresh had this same caption and address, so it is true at once.
    const Hwnd b = AddIE("A - Microsoft Internet Explorer", "http://a/next.htm");
    list.Refresh();
    EXPECT_EQ(Entry(b)->Age(), 0);
    EXPECT_TRUE(Entry(b)->Unchanged);

    // A space appended to the captions (after a list change) makes every window checked again.
    list.Items(0).Caption += " ";
    list.Refresh();
    EXPECT_FALSE(Entry(b)->Unchanged);
    EXPECT_EQ(Entry(b)->Age(), 1);
}

// A look-alike of a window of the last refresh counts as unchanged, unless that window was a
// page (named by its browser's bridge) that was killed: a flood of identical pop-up pages is
// judged page by page. A window read from outside keeps the old rule (for a moment it may
// show a closing window's address).
TEST_F(BrowserWindows, ALookAlikeOfAKilledPageIsNew) {
    enum class First { StaysOpen, Killed, KilledAndGone, Gone };
    // The field pages tells whether the windows carry a page origin. Rows that differ in this
    // alone give opposite results once the first window was killed.
    const struct Case {
        const char* name;
        First first;
        bool pages;
        bool secondUnchanged;
    } cases[] = {
        {"the first is still there", First::StaysOpen, true, true},
        {"the first went as the second came", First::Gone, true, true},
        {"the first was killed and is closing", First::Killed, true, false},
        {"the first was killed and went as the second came", First::KilledAndGone, true, false},
        {"windows read from outside: the first was killed", First::Killed, false, true},
        {"windows read from outside: killed and gone", First::KilledAndGone, false, true},
    };
    const std::string caption = "Offer - Microsoft Internet Explorer", url = "http://offer.example/";
    // Numbers the page origins across all rows, so no two pages share one and identical content is
    // the only likeness between them.
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RestoredWindows().clear();
        auto add = [&] {
            const Hwnd h = AddIE(caption, url);
            // With Ignore a kill does not make the window go away, so the test itself decides
            // below when it disappears.
            desk.setCloseBehaviour(h, CloseBehaviour::Ignore);
            if (c.pages) desk.setPageOrigin(h, "chromium:1:tab " + std::to_string(++serial));
            return h;
        };
        const Hwnd first = add();
        list.Refresh();
        if (c.first == First::Killed || c.first == First::KilledAndGone) {
            list.FindByHandle(first)->Kill("");
            // Slow to close: listed once more after the kill, and not judged again for it.
            list.Refresh();
            EXPECT_TRUE(Entry(first)->Unchanged);
        }
        // Removed after it was listed and before the next refresh. The previous listing still
        // holds it, but the desktop no longer does when the second window is judged.
        if (c.first == First::KilledAndGone || c.first == First::Gone) desk.removeWindow(first);
        const Hwnd second = add();
        list.Refresh();
        ASSERT_TRUE(Entry(second));
        EXPECT_EQ(Entry(second)->Unchanged, c.secondUnchanged);
        // And the next one, once the second was killed too.
        if (c.first == First::Killed && c.pages) {
            // Now both earlier pages have been killed and are still on the desktop, so the third
            // must be judged new against each of them.
            list.FindByHandle(second)->Kill("");
            const Hwnd third = add();
            list.Refresh();
            EXPECT_FALSE(Entry(third)->Unchanged);
            desk.removeWindow(third);
        }
        desk.removeWindow(second);
        // In the rows where the first window was already removed, the last refresh no longer lists
        // it, so it is not removed a second time.
        if (Entry(first)) desk.removeWindow(first);
        // Lists the emptied desktop, so the first window of the next row has no look-alike in the
        // previous refresh.
        list.Refresh();
    }
}

TEST_F(BrowserWindows, CtrlMarksOnlyNewWindowsAndMarksStay) {
    const Hwnd old = AddIE("Old - Microsoft Internet Explorer", "http://old/");
    list.Refresh();

    // The key has to be down during the refresh that first lists the window. The older window was
    // listed before that, so it goes on counting.
    desk.setKeyDown(vk::Control, true);
    const Hwnd protectedWin = AddIE("Kept - Microsoft Internet Explorer", "http://kept/");
    list.Refresh();
    EXPECT_EQ(Entry(old)->Age(), 1) << "a window seen before is not marked";
    EXPECT_EQ(Entry(protectedWin)->Age(), -2);

    // CTRL is still held, so the new window appears with both keys down and gets -3 where CTRL
    // alone gave -2.
    desk.setKeyDown(vk::Menu, true);
    const Hwnd autoKill = AddIE("Gone - Microsoft Internet Explorer", "http://gone/");
    list.Refresh();
    EXPECT_EQ(Entry(autoKill)->Age(), -3);
    EXPECT_EQ(Entry(protectedWin)->Age(), -2) << "a mark is not replaced";

    desk.setKeyDown(vk::Control, false);
    desk.setKeyDown(vk::Menu, false);
    // The older window was at 0, 1 and 2 in the refreshes so far, and three more bring it to 5.
    // The marked ones stand still, even with the keys released.
    for (int i = 0; i < 3; ++i)
        list.Refresh();
    EXPECT_EQ(Entry(protectedWin)->Age(), -2);
    EXPECT_EQ(Entry(autoKill)->Age(), -3);
    EXPECT_EQ(Entry(old)->Age(), 5);

    // ALT alone marks nothing.
    desk.setKeyDown(vk::Menu, true);
    const Hwnd altOnly = AddIE("Alt - Microsoft Internet Explorer", "http://alt/");
    list.Refresh();
    EXPECT_EQ(Entry(altOnly)->Age(), 0);
}

TEST_F(BrowserWindows, ARestoredWindowIsMarkedOnceSeenAndLeavesTheRegister) {
    // A handle that no window on the desktop has, standing for a restored window that has not
    // appeared yet.
    const Hwnd notYet = 0x7777;
    const Hwnd restored = AddIE("Back - Microsoft Internet Explorer", "http://back/");
    RestoredWindows() = {notYet, restored};
    list.Refresh();
    EXPECT_EQ(Entry(restored)->Age(), -1);
    EXPECT_EQ(RestoredWindows(), std::vector<Hwnd>{notYet}) << "a handle not yet listed stays registered";
    // The handle has left the register by now, so the -1 seen after this refresh must come from
    // the previous entry.
    list.Refresh();
    EXPECT_EQ(Entry(restored)->Age(), -1);

    // CTRL held while it appears: the restore mark wins, CTRL only marks windows still at 0.
    desk.setKeyDown(vk::Control, true);
    const Hwnd again = AddIE("Again - Microsoft Internet Explorer", "http://again/");
    // Registered before the refresh, while CTRL is down, so both marks are possible for the same
    // new window.
    RestoredWindows().push_back(again);
    list.Refresh();
    EXPECT_EQ(Entry(again)->Age(), -1);
}

TEST_F(BrowserWindows, AgeMarksAreFinal) {
    const Hwnd h = AddIE("A - Microsoft Internet Explorer", "http://a/");
    list.Refresh();
    TWindowInfo& w = list.Items(0);
    // An ordinary age can still be overwritten. After the first negative mark, -4, the calls with
    // 0 and with another mark have no effect.
    w.SetAge(7);
    EXPECT_EQ(w.Age(), 7);
    w.SetAge(age_mark::IgnoredBySafeSmart);
    w.SetAge(0);
    w.SetAge(age_mark::AutoKill);
    EXPECT_EQ(w.Age(), -4);
    // A counted age would go up by one here; a mark is neither counted up nor reset.
    list.Refresh();
    EXPECT_EQ(Entry(h)->Age(), -4) << "carried over to the next refresh";
}

TEST_F(BrowserWindows, ItemsOutsideTheListRaiseEDetectIE) {
    AddIE("A - Microsoft Internet Explorer", "http://a/");
    AddIE("B - Microsoft Internet Explorer", "http://b/");
    list.Refresh();
    // Tries both edges: with two windows listed, Count() is 2, the first index past the end, and
    // -1 is the last one before the start.
    for (int bad : {list.Count(), -1}) {
        try {
            list.Items(bad);
            // Reached only if Items did not throw, so a missing exception fails the test and does
            // not pass unnoticed.
            FAIL() << bad;
        } catch (const EDetectIE& e) {
            EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(bad) + ")");
        }
    }
}

TEST_F(BrowserWindows, DetailTextJoinsCaptionURLAndReasons) {
    AddIE("Win - Microsoft Internet Explorer", "http://win/");
    list.Refresh();
    TWindowInfo& w = list.Items(0);
    // Set by hand, since a refresh without an engine leaves the reasons empty. DetailText puts a
    // blank line between the address and the reasons.
    w.Reasons = "[Item found on caption blacklist]";
    EXPECT_EQ(w.DetailText(), "Caption\t: Win\r\nURL\t: http://win/\r\n\r\n[Item found on caption blacklist]");
}

TEST_F(BrowserWindows, FindBrowserCaptionTakesThePartAfterTheLastSeparatorOfTheFirstFrame) {
    // With no browser frame on the desktop the result is an empty string.
    EXPECT_EQ(FindBrowserCaption(*plat->windows), "");
    desk.addWindow({.cls = "IEFrame", .text = "Older - Microsoft Internet Explorer"});
    desk.addWindow({.cls = "Notepad", .text = "a - b - Notepad"});
    // Added last, so it lies on top and is the frame found first, although its class is in lower
    // case. The caption is cut at its last " - ", so the separators inside the title do not
    // matter. The older frame would have given a result without "provided by X".
    desk.addWindow({.cls = "ieframe", .text = "My - page - Microsoft Internet Explorer provided by X"});
    EXPECT_EQ(FindBrowserCaption(*plat->windows), "Microsoft Internet Explorer provided by X");
}

TEST_F(BrowserWindows, DisplayCaptionRules) {
    struct Case {
        const char* caption;
        const char* check;
        const char* shown;
    };
    // The check text is in capitals and still matches. The separator goes along with the browser
    // name only when it is a complete " - ", so "Welcome -Microsoft Internet Explorer" keeps its
    // dash. Netscape names are stripped whatever the check is, and a separator left at the end is
    // removed even when no browser name follows.
    const Case cases[] = {
        {"Welcome - Microsoft Internet Explorer", "MICROSOFT INTERNET EXPLORER", "Welcome"},
        {"Microsoft Internet Explorer", "MICROSOFT INTERNET EXPLORER", ""},
        {"Welcome -Microsoft Internet Explorer", "MICROSOFT INTERNET EXPLORER", "Welcome -"},
        {"Page - Netscape", "MICROSOFT INTERNET EXPLORER", "Page"},
        {"Page - NETSCAPE 6", "MICROSOFT INTERNET EXPLORER", "Page"},
        {"Plain title - ", "X", "Plain title"},
        {"Plain title", "X", "Plain title"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayCaption(c.caption, c.check), c.shown) << c.caption;
}

TEST_F(BrowserWindows, ALongTitleIsJudgedWholeAndShownCutTo255Bytes) {
    list.SetBrowserSuffixes({" - Chromium"});
    // Lets the cases place the cut in the middle of a character.
    const std::string e = "\xC3\xA9"; // one character, two bytes
    struct Case {
        std::string title, suffix, cls;
        std::string shown;
    };
    // 230 letters and the 30 characters of the Internet Explorer suffix make 260, so a caption cut
    // to 255 before the check would lose the end of the suffix and not be listed. With 254 letters
    // the two-byte character would span bytes 255 and 256, so it is left out whole; with 253 it
    // ends exactly at 255 and stays.
    const Case cases[] = {
        {std::string(230, 'a'), " - Microsoft Internet Explorer", "IEFrame", std::string(230, 'a')},
        {std::string(300, 'b'), " - Microsoft Internet Explorer", "IEFrame", std::string(255, 'b')},
        {std::string(230, 'c'), " - Chromium", "IEFrame", std::string(230, 'c')},
        {std::string(254, 'd') + e + "tail", " - Microsoft Internet Explorer", "IEFrame", std::string(254, 'd')},
        {std::string(253, 'f') + e + "tail", " - Microsoft Internet Explorer", "IEFrame", std::string(253, 'f') + e},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title.substr(0, 1) + std::to_string(c.title.size()));
        // The Chromium window is a bare frame without an address field, which is enough because
        // this test does not look at the address.
        const Hwnd w = c.suffix == " - Chromium" ? desk.addWindow({.cls = c.cls, .text = c.title + c.suffix})
                                                  : AddIE(c.title + c.suffix, "http://long.example.com/");
        list.Refresh();
        const TWindowInfo* entry = Entry(w);
        ASSERT_TRUE(entry) << "a long title must still be listed";
        EXPECT_EQ(entry->Kind, browser_kind::InternetExplorer);
        EXPECT_EQ(entry->DisplayCaption(), c.shown);
        desk.removeWindow(w);
    }
}

TEST_F(BrowserWindows, EachRefreshMakesTheEnginesPointListsCurrent) {
    test::TempDir dir;
    TSmartEngine engine(dir.file("SmartEngine.ini"));
    list.SetSmartEngine(&engine);
    engine.CaptionChecks().Add("casino", 5, true);
    engine.URLChecks().Add("popup", 3, false);
    // Adding a check does not touch the current list, which stays empty until a refresh brings it
    // up to date.
    EXPECT_EQ(engine.CurrentCaptionChecks().Count(), 0);
    list.Refresh();
    EXPECT_EQ(engine.CurrentCaptionChecks().Count(), 1);
    EXPECT_EQ(engine.CurrentURLChecks().Count(), 1);
    // Added after the first refresh, to show that the current lists are renewed at each one and
    // not just when the engine is attached.
    engine.CaptionChecks().Add("poker", 5, true);
    list.Refresh();
    EXPECT_EQ(engine.CurrentCaptionChecks().Count(), 2);
}

// A listing reads again only the windows the window system says have changed: the early pass
// sees those alone, and a refresh still lists every window as it is now.
TEST_F(BrowserWindows, OnlyWindowsThatChangedAreSeenAgain) {
    // B is in no row's seen list. It is the window that is left alone and must not be reported
    // when another one changes.
    enum Who { A, B, Other };
    // The change function gets the frame and the edit field of A, so a row can alter its caption
    // or its address separately. The fields captionA, urlA and otherListed describe the full
    // refresh that follows the preview.
    const struct Case {
        const char* name;
        std::function<void(platform::sim::SimDesktop&, const platform::sim::IEWindow&, Hwnd other)> change;
        std::vector<Who> seen; // by the next changed-only preview
        const char* captionA;
        const char* urlA;
        bool otherListed;
    } cases[] = {
        {"nothing", [](auto&, auto&, Hwnd) {}, {}, "A", "http://a/", false},
        {"caption of a browser window",
         [](auto& d, auto& a, Hwnd) { d.setText(a.frame, "A2 - Microsoft Internet Explorer"); }, {A}, "A2",
         "http://a/", false},
        {"address of a browser window", [](auto& d, auto& a, Hwnd) { d.setText(a.edit, "http://a/next"); }, {A}, "A",
         "http://a/next", false},
        {"a part added to a browser window",
         [](auto& d, auto& a, Hwnd) { d.addChild(a.frame, {.cls = "Shell DocObject View"}); }, {A}, "A", "http://a/",
         false},
        {"a browser window hidden", [](auto& d, auto& a, Hwnd) { d.setVisible(a.frame, false); }, {A}, "A",
         "http://a/", false},
        {"another program's title", [](auto& d, auto&, Hwnd o) { d.setText(o, "make: step 2"); }, {}, "A", "http://a/",
         false},
        {"another program's window becoming a browser's",
         [](auto& d, auto&, Hwnd o) { d.setText(o, "Now - Microsoft Internet Explorer"); }, {Other}, "A", "http://a/",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desk.clearLogs();
        // A new list for each row, so no entries or pending changes come over from the row before.
        TIEList fresh{*plat->windows, *plat->system};
        const auto a = desk.addIEWindow({.caption = "A - Microsoft Internet Explorer", .url = "http://a/"});
        const Hwnd b = AddIE("B - Microsoft Internet Explorer", "http://b/");
        const Hwnd other = desk.addWindow({.cls = "Terminal", .text = "make: step 1"});
        fresh.Refresh();
        ASSERT_EQ(fresh.Count(), 2);
        // The refresh has just read all the windows, so no change is pending. Without this check,
        // leftovers from creating the windows could pass for the row's change.
        EXPECT_TRUE(fresh.Preview(true).empty());

        c.change(desk, a, other);
        std::vector<Hwnd> seen;
        for (const auto& e : fresh.Preview(true))
            seen.push_back(e->Handle);
        std::vector<Hwnd> expected;
        for (Who w : c.seen)
            expected.push_back(w == A ? a.frame : w == B ? b : other);
        // A changed title of a window that is no browser's gives an empty list, although the
        // window did change. The same window appears here once its new title ends in a browser
        // name.
        EXPECT_EQ(seen, expected);
        EXPECT_TRUE(fresh.Preview(true).empty()) << "a change is seen once";

        // The previews have already used up the change. The refresh must still show the new
        // caption and address, and must keep B, which was not read again.
        fresh.Refresh();
        const TWindowInfo* ea = fresh.FindByHandle(a.frame);
        ASSERT_NE(ea, nullptr);
        EXPECT_EQ(ea->Caption, c.captionA);
        EXPECT_EQ(ea->URL, c.urlA);
        EXPECT_NE(fresh.FindByHandle(b), nullptr);
        EXPECT_EQ(fresh.FindByHandle(other) != nullptr, c.otherListed);
        // Clears the desktop, so the count of 2 also holds at the start of the next row.
        for (Hwnd h : {a.frame, b, other})
            desk.removeWindow(h);
    }
}

// What a window is depends on the caption check and the browsers' suffixes: a change of either
// reads every window again.
TEST_F(BrowserWindows, ANewCaptionCheckReadsEveryWindowAgain) {
    const Hwnd ie = AddIE("A - Microsoft Internet Explorer", "http://a/");
    // Built like a real Internet Explorer window, address field included, so the caption check is
    // the one thing that keeps it off the list.
    const Hwnd other = AddIE("B - Other Browser", "http://b/");
    list.Refresh();
    ASSERT_NE(Entry(ie), nullptr);
    EXPECT_EQ(Entry(other), nullptr);
    // No window changes between the two refreshes. A list that read only changed windows would
    // keep A and never find B, so the new check itself has to cause the full reading.
    list.SetCaptionCheck("Other Browser");
    list.Refresh();
    EXPECT_EQ(Entry(ie), nullptr);
    ASSERT_NE(Entry(other), nullptr);
    EXPECT_EQ(Entry(other)->Caption, "B");
    EXPECT_EQ(Entry(other)->URL, "http://b/");
}
