// The smart engine's windows: the safe-smart confirmation with the suspect's picture, the
// detection reasons and update information in the readme window, and the point item dialog.

#include "support/UiFixture.h"

#include "ui/QtText.h"

#include "core/IEList.h"
#include "core/ScoreWindow.h"
#include "core/SmartEngine.h"
#include "core/Trash.h"
#include "dialogs/FormAddSEP.h"
#include "dialogs/FormReadme.h"
#include "dialogs/FormSafeSmart.h"
#include "net/UpdateCheck.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QImage>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QApplication>
#include <QTextLayout>
#include <QTextBlock>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTextBlock>
#include <QTextDocument>
#include <QUrl>

#include <filesystem>

#include <sys/stat.h>

using namespace pw;
using platform::sim::SimDesktop;
using pw::test::OnNextModal;
using pw::test::TempDir;

namespace {

// Both colours have full alpha, so a pixel grabbed from the dialog can be compared with them as it
// is. They differ, so one pixel tells which window was captured.
constexpr std::uint32_t kSuspectColour = 0xFFC03020;
constexpr std::uint32_t kCoverColour = 0xFF2040C0;

// The two references point into the platform object, so that member has to stay declared first:
// members are initialised in order of declaration. A new instance gives an empty desktop, so
// windows of one test do not reach the next.
struct SimScreen {
    std::unique_ptr<platform::Platform> platform = platform::sim::createSimPlatform();
    SimDesktop& desktop = platform::sim::desktopOf(*platform);
    platform::WindowSystem& windows = *platform->windows;
};

// Only the handle varies between callers. The caption carries markup to tell plain text from rich
// text, and the detail uses CRLF line ends, which the pane is expected to show as plain LF.
TSafeSmartQuestion QuestionFor(Hwnd w) {
    return {.Handle = w,
            .Caption = "Win a <b>prize</b>",
            .URL = "http://ads.example/pop",
            .Detail = "Caption\t: Win a prize\r\nURL\t: http://ads.example/pop\r\n\r\n[General points]\r\n"};
}

app::TPopUpImage* ImageOf(app::TfrmSafeSmart* d) {
    return d->findChild<app::TPopUpImage*>("imgPopUp");
}

// What the dialog shows at (x, y) of the picture.
QRgb ShownPixel(app::TfrmSafeSmart* d, int x, int y) {
    // Grabbing the picture widget rather than the dialog makes x and y picture coordinates,
    // whatever the dialog's layout or scroll position.
    return ImageOf(d)->grab().toImage().pixel(x, y);
}

// OnNextModal that never leaves a dialog up after a failed check, so a failure cannot hang the run.
template <typename T> void Drive(std::function<void(T*)> fn) {
    // Call this before the code that opens the dialog, since that call blocks until the dialog is
    // answered. The function is captured by value because Drive returns before the dialog appears.
    OnNextModal<T>([fn](T* d) {
        fn(d);
        // A failed QCOMPARE only returns from the function passed in, which skips the click that
        // would have closed the dialog. The visibility check leaves alone a dialog that was
        // already answered.
        if (QTest::currentTestFailed() && d->isVisible()) d->reject();
    });
}

// Matches by type and object name together, so a widget with the right name but another class also
// ends the run here, with the name printed, instead of as a null pointer at the caller.
template <typename T> T* Child(QWidget* w, const char* name) {
    auto* c = w->findChild<T*>(name);
    if (!c) qFatal("no child %s", name);
    return c;
}

} // namespace

// Stands for the desktop's opener of addresses.
class TLinkCatcher : public QObject {
    Q_OBJECT
  public:
    // Kept in order of arrival, as the text of the parsed address, so a scheme written in capitals
    // is recorded in lower case.
    QStringList opened;
  public slots:
    // QDesktopServices calls this by its name through the meta-object system, so it must stay a
    // slot called "open" that takes one QUrl.
    void open(const QUrl& url) { opened << url.toString(); }
};

// Each private slot is one test run by QTest. Those that open a dialog share a pattern: Drive
// registers what to do in it, a blocking call then opens it, and the result is checked once that
// call returns.
class SmartDialogsTest : public QObject {
    Q_OBJECT
  private slots:
    void safeSmartShowsTheSuspectAsTheScreenShowsItAndTheQuestion() {
        SimScreen s;
        // The rect holds left, top, right and bottom: 300 - 100 by 270 - 120 gives the 200 by 150
        // picture expected below.
        const Hwnd suspect = s.desktop.addWindow(
            {.cls = "IEFrame", .text = "Win", .rect = {100, 120, 300, 270}, .colour = kSuspectColour});
        // Something lies over it when the question comes: the suspect is brought forward first.
        const Hwnd cover = s.desktop.addWindow({.cls = "Other", .rect = {50, 50, 600, 500}, .colour = kCoverColour});
        // Without this the later z-order check would prove nothing, because the suspect might have
        // been in front from the start.
        QCOMPARE(s.desktop.zOrder().front(), cover);

        // Set inside the callback and checked after the call, because the checks in there would
        // pass silently if the dialog never opened.
        bool seen = false;
        Drive<app::TfrmSafeSmart>([&](app::TfrmSafeSmart* d) {
            seen = true;
            QCOMPARE(d->windowTitle(), QString("Popwarden"));
            QCOMPARE(d->size(), QSize(561, 371));
            QVERIFY(d->windowFlags() & Qt::WindowMaximizeButtonHint);
            QVERIFY(d->windowFlags() & Qt::WindowStaysOnTopHint);
            QCOMPARE(Child<QLabel>(d, "lblCaption")->text(), QString("Win a <b>prize</b>"));
            // With automatic text format the tags in the caption would be taken as markup; here
            // they must appear letter for letter.
            QCOMPARE(Child<QLabel>(d, "lblCaption")->textFormat(), Qt::PlainText);
            QCOMPARE(Child<QLabel>(d, "lblURL")->text(), QString("http://ads.example/pop"));
            auto* info = Child<QPlainTextEdit>(d, "mInfo");
            QVERIFY(info->isReadOnly());
            QCOMPARE(info->toPlainText(),
                     QString("Caption\t: Win a prize\nURL\t: http://ads.example/pop\n\n[General points]\n"));
            QCOMPARE(info->width(), app::TfrmSafeSmart::kInfoWidth);
            // A long reason wraps inside the pane instead of running past its edge.
            d->SetInfo("[Word points] " + std::string(300, 'w') + " gives 25 points");
            // Layout and scroll bar ranges are brought up to date by pending events, so these must
            // run before anything is measured.
            QApplication::processEvents();
            QCOMPARE(info->horizontalScrollBar()->maximum(), 0);
            // The 300 letters hold no space, so a wrap at word boundaries alone would not be
            // enough. More than one line in the first paragraph shows that the text is broken
            // inside the word too.
            QVERIFY(info->document()->firstBlock().layout()->lineCount() > 1);
            QVERIFY(Child<QCheckBox>(d, "chckbxSafeSmart")->isChecked());
            QVERIFY(!Child<QCheckBox>(d, "chckbxRemember")->isChecked());

            QCOMPARE(ImageOf(d)->picture().size(), QSize(200, 150));
            QCOMPARE(ShownPixel(d, 0, 0), QRgb(kSuspectColour));
            // The opposite corner, the last pixel of a 200 by 150 picture. With the first corner
            // it shows that the whole window was copied after being raised, as the cover lay over
            // both.
            QCOMPARE(ShownPixel(d, 199, 149), QRgb(kSuspectColour));
            Child<QPushButton>(d, "btnIgnore")->click();
        });
        app::TSafeSmartDialogPrompt prompt(s.windows, nullptr);
        const TSafeSmartAnswer a = prompt.ask(QuestionFor(suspect));
        QVERIFY(seen);
        QCOMPARE(a.Decision, TSafeSmartDecision::Ignore);
        // Checked after the dialog is gone: the suspect stays in front and active, even though the
        // answer was to ignore it.
        QCOMPARE(s.desktop.zOrder().front(), suspect);
        QCOMPARE(s.desktop.foreground(), suspect);
    }

    void safeSmartAnswers() {
        // The last three fields are what the answer must hold after the action has run on a newly
        // opened dialog; the name is printed when a check fails.
        struct Case {
            const char* name;
            std::function<void(app::TfrmSafeSmart*)> act;
            TSafeSmartDecision decision;
            bool safeSmart;
            bool remember;
        };
        // Builds an action that clicks the named button. The pointer is captured by value, which
        // is enough because the names are string literals and live as long as the program.
        auto click = [](const char* button) {
            return [button](app::TfrmSafeSmart* d) { Child<QPushButton>(d, button)->click(); };
        };
        // Only the "Close it!" button yields Close. Title bar, Escape and Return all count as
        // Ignore, and the two check boxes are reported with either decision.
        const Case cases[] = {
            {"Close it!", click("btnCloseIt"), TSafeSmartDecision::Close, true, false},
            {"Ignore it!", click("btnIgnore"), TSafeSmartDecision::Ignore, true, false},
            {"title-bar close", [](app::TfrmSafeSmart* d) { d->close(); }, TSafeSmartDecision::Ignore, true, false},
            {"Escape", [](app::TfrmSafeSmart* d) { QTest::keyClick(d, Qt::Key_Escape); }, TSafeSmartDecision::Ignore,
             true, false},
            {"Enter", [](app::TfrmSafeSmart* d) { QTest::keyClick(d, Qt::Key_Return); }, TSafeSmartDecision::Ignore,
             true, false},
            {"safe smart off, Close it!",
             [](app::TfrmSafeSmart* d) {
                 Child<QCheckBox>(d, "chckbxSafeSmart")->setChecked(false);
                 Child<QPushButton>(d, "btnCloseIt")->click();
             },
             TSafeSmartDecision::Close, false, false},
            {"remember, Close it!",
             [](app::TfrmSafeSmart* d) {
                 Child<QCheckBox>(d, "chckbxRemember")->setChecked(true);
                 Child<QPushButton>(d, "btnCloseIt")->click();
             },
             TSafeSmartDecision::Close, true, true},
            {"remember, Ignore it!",
             [](app::TfrmSafeSmart* d) {
                 Child<QCheckBox>(d, "chckbxRemember")->setChecked(true);
                 Child<QPushButton>(d, "btnIgnore")->click();
             },
             TSafeSmartDecision::Ignore, true, true},
        };
        SimScreen s;
        const Hwnd suspect = s.desktop.addWindow({.cls = "IEFrame", .rect = {0, 0, 300, 200}});
        // One prompt serves all cases, so these also check that nothing carries over: the sixth
        // unticks safe smart, and the seventh expects it on again.
        app::TSafeSmartDialogPrompt prompt(s.windows, nullptr);
        for (const Case& c : cases) {
            bool seen = false;
            Drive<app::TfrmSafeSmart>([&](app::TfrmSafeSmart* d) {
                seen = true;
                c.act(d);
            });
            const TSafeSmartAnswer a = prompt.ask(QuestionFor(suspect));
            QVERIFY2(seen, c.name);
            // QVERIFY2 is used instead of QCOMPARE so that the message names the case. The first
            // failure returns from the test and leaves the remaining cases unrun.
            QVERIFY2(a.Decision == c.decision, c.name);
            QVERIFY2(a.SafeSmartEnabled == c.safeSmart, c.name);
            QVERIFY2(a.Remember == c.remember, c.name);
        }
    }

    void refreshImageBringsTheSuspectForwardAgainAndRecaptures() {
        SimScreen s;
        const Hwnd suspect =
            s.desktop.addWindow({.cls = "IEFrame", .rect = {100, 100, 400, 300}, .colour = kSuspectColour});
        Hwnd cover = 0;
        // Remembers the dialog's address, so the nested callback can tell whether the same object
        // is shown again or a second one was made.
        app::TfrmSafeSmart* first = nullptr;
        Drive<app::TfrmSafeSmart>([&](app::TfrmSafeSmart* d) {
            first = d;
            QCOMPARE(ImageOf(d)->picture().size(), QSize(300, 200));
            // Meanwhile the window moves and shrinks, and another one covers it.
            s.desktop.setRect(suspect, {500, 400, 620, 480});
            // Added last, so it is on top, and its rect encloses the suspect's new one completely.
            // A copy made without raising the suspect first would show the cover's colour.
            cover = s.desktop.addWindow({.cls = "Other", .rect = {450, 350, 700, 600}, .colour = kCoverColour});
            // Drops the calls logged for the first capture, so that a log with entries further
            // down can only stem from the refresh.
            s.desktop.clearLogs();
            // Registered from within the outer callback and before the click on Refresh, because
            // the refresh brings the dialog up once more and this one must be waiting by then.
            Drive<app::TfrmSafeSmart>([&](app::TfrmSafeSmart* again) {
                QCOMPARE(again, first);
                // The moved window spans 620 - 500 by 480 - 400, so the picture must follow the
                // current size and not keep the earlier 300 by 200.
                QCOMPARE(ImageOf(again)->picture().size(), QSize(120, 80));
                QCOMPARE(ShownPixel(again, 60, 40), QRgb(kSuspectColour));
                QCOMPARE(s.desktop.zOrder().front(), suspect);
                QVERIFY(!s.desktop.calls().empty());
                Child<QPushButton>(again, "btnCloseIt")->click();
            });
            Child<QPushButton>(d, "btnRefresh")->click();
        });
        app::TSafeSmartDialogPrompt prompt(s.windows, nullptr);
        const TSafeSmartAnswer a = prompt.ask(QuestionFor(suspect));
        // The cover is created only inside the outer callback, so a handle other than zero proves
        // that it ran that far.
        QVERIFY(cover != 0);
        // Refreshing is no answer: the dialog stayed until "Close it!".
        QCOMPARE(a.Decision, TSafeSmartDecision::Close);
    }

    void minimisedSuspectIsShownNormallyWhenItsPlacementSaysSo() {
        struct Case {
            unsigned flags;
            bool shownNormally;
        };
        // The flags decide whether the suspect is brought back to normal size before the capture:
        // the first two values allow it, the third leaves the window minimised.
        const Case cases[] = {
            {TWindowPlacement::WPF_RESTORETOMAXIMIZED, true},
            {0, true},
            {0x0001 /* restores to its minimised position */, false},
        };
        for (const Case& c : cases) {
            // A new screen for each case, because showing the window normally changes the very
            // state that the next case starts from.
            SimScreen s;
            const Hwnd suspect = s.desktop.addWindow({.cls = "IEFrame",
                                                      .rect = {10, 10, 210, 110},
                                                      .showCmd = ShowCommand::ShowMinimized,
                                                      .placementFlags = c.flags,
                                                      .colour = kSuspectColour});
            // Zero is not the suspect's colour, so if the dialog never came up, the first two
            // cases would fail at the colour check.
            QRgb shown = 0;
            Drive<app::TfrmSafeSmart>([&](app::TfrmSafeSmart* d) {
                shown = ShownPixel(d, 5, 5);
                d->close();
            });
            app::TSafeSmartDialogPrompt prompt(s.windows, nullptr);
            prompt.ask(QuestionFor(suspect));
            const auto w = s.desktop.window(suspect);
            QVERIFY(w);
            // Compares two truth values, so the third case also fails if the window is shown
            // normally against its placement.
            QCOMPARE(w->ShowCmd == ShowCommand::ShowNormal, c.shownNormally);
            // Only a window on the screen is in the picture; else the desktop shows through.
            QCOMPARE(shown == QRgb(kSuspectColour), c.shownNormally);
        }
    }

    void doubleClickSwitchesBetweenScrollAndStretchFromTheOrigin() {
        SimScreen s;
        // At 900 by 700 the picture is larger than the dialog, so in scroll mode both scroll bars
        // have room to move.
        const Hwnd suspect = s.desktop.addWindow({.cls = "IEFrame", .rect = {0, 0, 900, 700}});
        Drive<app::TfrmSafeSmart>([&](app::TfrmSafeSmart* d) {
            auto* box = Child<QScrollArea>(d, "scrlbxPopUp");
            auto* img = ImageOf(d);
            QVERIFY(!d->StretchMode());
            QCOMPARE(img->size(), QSize(900, 700));
            // Both bars are moved off zero first; otherwise the check that stretching goes back to
            // the origin would pass without any reset.
            box->horizontalScrollBar()->setValue(40);
            box->verticalScrollBar()->setValue(30);

            QTest::mouseDClick(img, Qt::LeftButton);
            QVERIFY(d->StretchMode());
            QCOMPARE(box->horizontalScrollBar()->value(), 0);
            QCOMPARE(box->verticalScrollBar()->value(), 0);
            // The new size may arrive only after some events have run, so this polls for it. In
            // stretch mode the picture fills exactly the visible part of the scroll area.
            QTRY_COMPARE(img->size(), box->viewport()->size());

            QTest::mouseDClick(img, Qt::LeftButton);
            QVERIFY(!d->StretchMode());
            QTRY_COMPARE(img->size(), QSize(900, 700));
            d->close();
        });
        app::TSafeSmartDialogPrompt prompt(s.windows, nullptr);
        prompt.ask(QuestionFor(suspect));
    }

    void imageConversionKeepsThePixelsAndRefusesShortData() {
        // Pixels are stored row by row, so (1, 0) is the second value and (0, 1) the third. That
        // third one has alpha 00 and must come out as FF with its colour unchanged.
        TImage img{.Width = 2, .Height = 2, .Pixels = {0xFF010203, 0xFF040506, 0x00070809, 0xFF0A0B0C}};
        const QImage q = app::ToQImage(img);
        QCOMPARE(q.size(), QSize(2, 2));
        QCOMPARE(q.pixel(1, 0), QRgb(0xFF040506));
        QCOMPARE(q.pixel(0, 1), QRgb(0xFF070809)); // a screen copy is opaque
        // Three values for a 2 by 2 picture: the conversion must give a null image and not read
        // beyond the data. An image with nothing in it is refused the same way.
        img.Pixels.pop_back();
        QVERIFY(app::ToQImage(img).isNull());
        QVERIFY(app::ToQImage(TImage{}).isNull());
    }

    void smartReasonsOfAnOpenWindowScoreItAgainIgnoringItsAge() {
        SimScreen s;
        TempDir dir;
        TSmartEngine engine(dir.file("SmartEngine.ini"));
        engine.CaptionChecks().Add("ad", 10, true);
        // Built to score 12: the missing menu bar and status bar bring 2 points, and the word "ad"
        // in the caption brings 10.
        const auto ie = s.desktop.addIEWindow({.caption = "Free ad here - Microsoft Internet Explorer",
                                               .url = "http://ads.example/",
                                               .rect = {0, 0, 400, 300},
                                               .menuBar = platform::sim::PartState::Missing,
                                               .statusBar = platform::sim::PartState::Missing});
        TIEList list(s.windows, *s.platform->system);
        list.SetSmartEngine(&engine);
        list.Refresh();
        // The list has to be refreshed first, as the entry exists only once the window has been
        // found. The pointer is used again after the dialog to read the new score.
        TWindowInfo* entry = list.FindByHandle(ie.frame);
        QVERIFY(entry);
        // An age of 100 is well past the limit of 5 set below, so a score can only appear if the
        // age is disregarded for this request.
        entry->SetAge(100);
        TScoreOptions options;
        options.DisableSmartAfterAWhile = true;
        options.TimeBeforeDisabling = 5; // the tick would no longer judge it

        QString shown;
        bool readOnly = false;
        Drive<app::TfrmReadme>([&](app::TfrmReadme* d) {
            QCOMPARE(d->windowTitle(), QString("Popwarden [Detection reasons]"));
            QVERIFY(!d->BrowserInFront());
            auto* memo = Child<QPlainTextEdit>(d, "mReadme");
            QVERIFY(memo->isVisible());
            shown = memo->toPlainText();
            readOnly = memo->isReadOnly();
            // Typing into the memo must leave the text as it was, which tests the read-only state
            // in use and not just as a property.
            QTest::keyClicks(memo, "typed");
            QCOMPARE(memo->toPlainText(), shown);
            Child<QPushButton>(d, "btnClose")->click();
        });
        QVERIFY(app::SmartReasonsOpen(nullptr, ie.frame, list, s.windows, engine, options));
        QVERIFY(readOnly);
        // The points are written back to the list's own entry, and the text shown is that entry's
        // detail with its line ends converted.
        QCOMPARE(entry->Points, 12); // two missing parts and one word
        QCOMPARE(shown, app::DisplayText(entry->DetailText()));
        QVERIFY(shown.startsWith("Caption\t: Free ad here\nURL\t: http://ads.example/\n\n[General points]\n"));
        QVERIFY(shown.contains("it has no 'menubar' and 'statusbar' (2 points)."));
        // Positions count from 1: "Free " takes five characters, so "ad" starts at 6. The word is
        // reported in capitals although the caption has it in small letters.
        QVERIFY(shown.contains("[Window caption points]\nAD at position 6 (10 points)\n"));
        QVERIFY(shown.contains("Altogether we come to a total of 12 points"));

        // A window no longer listed shows nothing.
        QVERIFY(!app::SmartReasonsOpen(nullptr, ie.frame + 1000, list, s.windows, engine, options));
    }

    void smartReasonsOfATrashItemShowWhatWasStored() {
        TTrashItem item;
        // No window, list or engine takes part here, so the total of 77 can only come from the
        // stored text.
        item.Detail = "Caption\t: Gone\r\nURL\t: http://gone/\r\n\r\nAltogether we come to a total of 77 points\r\n";
        QString shown;
        Drive<app::TfrmReadme>([&](app::TfrmReadme* d) {
            QCOMPARE(d->windowTitle(), QString("Popwarden [Detection reasons]"));
            shown = Child<QPlainTextEdit>(d, "mReadme")->toPlainText();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        app::SmartReasonsTrash(nullptr, item);
        QCOMPARE(shown,
                 QString("Caption\t: Gone\nURL\t: http://gone/\n\nAltogether we come to a total of 77 points\n"));
    }

    void updateInformationShowsThePageInTheBrowserAndCleansUp() {
        app::MessageBoxes::setTestMode(true);
        // The record of shown boxes is static and outlives a test, so it is emptied before boxes
        // are counted.
        app::MessageBoxes::clearShown();
        TempDir dir;
        // The trailing slash is needed because file names are appended to this string directly.
        const std::string folder = dir.path().string() + "/";
        const std::string tmp = folder + kVersionInfoPageFile;

        // The folder is still empty, so this call returns after one error box without opening a
        // window, and no Drive is needed.
        app::ShowUpdateInformation(nullptr, folder);
        QCOMPARE(int(app::MessageBoxes::shown().size()), 1);
        QCOMPARE(app::MessageBoxes::shown()[0].Caption, std::string("Error"));
        QCOMPARE(app::MessageBoxes::shown()[0].Text, std::string(kNoUpdateInfoText));

        // The first line holds the version, which ends up in the window title. The blank lines
        // after it are skipped, and the page starts at the html tag.
        dir.write(kVersionInfoFile, "1.60\r\n\r\n  \r\n<html><body><p>Brand new things</p></body></html>\r\n");
        bool seen = false;
        Drive<app::TfrmReadme>([&](app::TfrmReadme* d) {
            seen = true;
            QCOMPARE(d->windowTitle(), QString("Popwarden [Update information for version 1.60]"));
            QVERIFY(d->isMaximized());
            QVERIFY(d->BrowserInFront());
            // The page file exists while the window is open and is gone after the call returns,
            // whereas the version file it was made from stays.
            QVERIFY(std::filesystem::exists(tmp));
            QCOMPARE(Child<QTextBrowser>(d, "wbrwsrReadme")->toPlainText().trimmed(), QString("Brand new things"));
            Child<QPushButton>(d, "btnClose")->click();
        });
        app::ShowUpdateInformation(nullptr, folder);
        QVERIFY(seen);
        QVERIFY(!std::filesystem::exists(tmp));
        QVERIFY(std::filesystem::exists(folder + kVersionInfoFile));
        // Still the one box from the first call: a successful display adds none.
        QCOMPARE(int(app::MessageBoxes::shown().size()), 1);
    }

    // The page comes from the server: "<img src=/dev/zero>" used to abort the program, a picture
    // on a FIFO hung it, and a link of any scheme went to the desktop's opener.
    void updateInformationPageFetchesNothingAndHandsOnlyWebLinksOn() {
        app::MessageBoxes::setTestMode(true);
        TempDir dir;
        const std::string folder = dir.path().string() + "/";
        // Opening a FIFO for reading blocks until something opens it for writing, which nothing
        // does here, so an attempt to load it would stall the test.
        QVERIFY(::mkfifo((folder + "fifo.gif").c_str(), 0600) == 0);
        // A file that does exist beside the page, so an empty result for it below cannot be put
        // down to a missing file.
        dir.write("seen.gif", "GIF89a");
        // One of each kind of address: device, FIFO, existing neighbour, file URL, web address and
        // a path leading out of the folder.
        const char* const resources[] = {"/dev/zero", "fifo.gif", "seen.gif", "file:///etc/passwd",
                                         "http://tracker.example/t.gif", "../../etc/passwd"};
        std::string page = "1.60\r\n<html><head><link rel=\"stylesheet\" href=\"/dev/zero\"></head>"
                           "<body background=\"/dev/zero\"><p>New things</p>";
        for (const char* r : resources)
            page += std::string("<img src=\"") + r + "\">";
        page += "<a href=\"https://example.org/get\">get</a> <a href=\"file:///etc/passwd\">file</a> "
                "<a href=\"javascript:alert(1)\">script</a> <a href=\"news.htm\">news</a></body></html>\r\n";
        dir.write(kVersionInfoFile, page);

        TLinkCatcher catcher;
        const char* const schemes[] = {"http", "https", "file", "mailto", "javascript", "smb", "ftp"};
        // Handlers are registered for the refused schemes too, so that a link wrongly passed on is
        // recorded by the catcher and fails the final comparison.
        for (const char* scheme : schemes)
            QDesktopServices::setUrlHandler(scheme, &catcher, "open");
        bool seen = false;
        Drive<app::TfrmReadme>([&](app::TfrmReadme* d) {
            seen = true;
            auto* browser = Child<QTextBrowser>(d, "wbrwsrReadme");
            QCOMPARE(browser->toPlainText().left(9), QString("New thing"));
            // Only the web link is still a link; the others would do nothing, so they read as text.
            QStringList anchors;
            // Reads the links from the finished document, fragment by fragment, because a link's
            // address is part of the character format and does not appear in the plain text.
            for (QTextBlock b = browser->document()->begin(); b.isValid(); b = b.next())
                for (auto it = b.begin(); !it.atEnd(); ++it)
                    if (it.fragment().charFormat().isAnchor()) anchors << it.fragment().charFormat().anchorHref();
            QCOMPARE(anchors, QStringList{"https://example.org/get"});
            // Something empty, so the document does not go and open the name itself either.
            for (const char* r : resources) {
                const QVariant picture = browser->loadResource(QTextDocument::ImageResource, QUrl(r));
                // Two conditions: the variant must hold something, while the image inside it is
                // null. An empty variant would count as not found and let the document look for
                // the name by itself.
                QVERIFY2(!picture.isNull() && picture.value<QImage>().isNull(), r);
                const QVariant style = browser->loadResource(QTextDocument::StyleSheetResource, QUrl(r));
                QVERIFY2(!style.isNull() && style.toString().isEmpty(), r);
            }
            for (const char* link : {"http://example.org/download", "HTTPS://example.org/notes", "file:///etc/passwd",
                                     "mailto:someone@example.org", "javascript:alert(1)", "smb://share/x",
                                     "ftp://files.example/", "news.htm", "https://"})
                emit browser->anchorClicked(QUrl(link));
            Child<QPushButton>(d, "btnClose")->click();
        });
        app::ShowUpdateInformation(nullptr, folder);
        // The handlers are registered for the whole process while the catcher is local to this
        // test, so they are removed before it goes out of scope.
        for (const char* scheme : schemes)
            QDesktopServices::unsetUrlHandler(scheme);
        QVERIFY(seen);
        QCOMPARE(catcher.opened, (QStringList{"http://example.org/download", "https://example.org/notes"}));
    }

    void pointItemDialogWarnsForEachBadFieldInTurnAndReturnsTheEntry() {
        app::MessageBoxes::setTestMode(true);
        app::MessageBoxes::clearShown();
        const std::string noValue = "Warning|You have to fill a value!";
        const std::string badPoints = "Warning|Invalid value for number of points given (valid are 1 through 999)!";
        // Returns the boxes shown since the last call and clears the record, so each attempt is
        // compared with its own warnings only. Each entry reads as caption, bar, text.
        auto boxes = [] {
            auto b = pw::test::UiFixture::boxes();
            app::MessageBoxes::clearShown();
            return b;
        };

        struct Attempt {
            const char* value;
            int points;
            std::vector<std::string> warnings;
            const char* focus;
        };
        // Spaces alone count as no value. With both fields bad, the value is warned about first,
        // then the points, and the focus ends on the points; with 15 points only the value is at
        // fault and gets the focus.
        const Attempt attempts[] = {
            {"   ", 0, {noValue, badPoints}, "spnedtPoints"},
            {"", 15, {noValue}, "edtValue"},
            {"ad", 0, {badPoints}, "spnedtPoints"},
        };
        std::vector<std::string> topics;
        bool seen = false;
        Drive<app::TfrmAddSEP>([&](app::TfrmAddSEP* d) {
            seen = true;
            QCOMPARE(d->windowTitle(), QString("Add item to smart engine point list"));
            QCOMPARE(Child<QLineEdit>(d, "edtValue")->maxLength(), 40);
            auto* type = Child<QComboBox>(d, "cmbxType");
            QCOMPARE(type->count(), 2);
            QCOMPARE(type->itemText(0), QString("Whole word"));
            QCOMPARE(type->itemText(1), QString("Partial word"));
            for (const Attempt& a : attempts) {
                Child<QLineEdit>(d, "edtValue")->setText(a.value);
                Child<QSpinBox>(d, "spnedtPoints")->setValue(a.points);
                Child<QPushButton>(d, "btnOK")->click();
                QCOMPARE(boxes(), a.warnings);
                // A refused OK keeps the dialog open, so the next attempt goes on in the same one.
                QVERIFY(d->isVisible());
                QVERIFY(d->focusWidget());
                QCOMPARE(d->focusWidget()->objectName(), QString(a.focus));
            }
            // Help passes its topic to the callback given to Execute and leaves the dialog open,
            // so the entry can still be filled in afterwards.
            Child<QPushButton>(d, "btnHelp")->click();
            Child<QLineEdit>(d, "edtValue")->setText("popup");
            // 999 is the upper end of the valid range and must be accepted without a warning.
            Child<QSpinBox>(d, "spnedtPoints")->setValue(999);
            // Index 1 is "Partial word", which comes back as WholeWord being false.
            type->setCurrentIndex(1);
            Child<QPushButton>(d, "btnOK")->click();
        });
        const auto entry = app::TfrmAddSEP::Execute(nullptr, app::kAddSEPCaption, {},
                                                    [&](const std::string& t) { topics.push_back(t); });
        QVERIFY(seen);
        QVERIFY(entry);
        QCOMPARE(entry->Value, std::string("popup"));
        QCOMPARE(entry->Points, 999);
        QVERIFY(!entry->WholeWord);
        QCOMPARE(topics, std::vector<std::string>{"customize_page"});
        QVERIFY(boxes().empty());
    }

    void pointItemDialogEditsAnEntryAndCancelGivesNothing() {
        // The same entry goes through OK and Cancel: untouched, it must come back with equal
        // values, while Cancel must give an empty result and not the old entry.
        for (bool cancel : {false, true}) {
            Drive<app::TfrmAddSEP>([&](app::TfrmAddSEP* d) {
                QCOMPARE(d->windowTitle(), QString("Edit item on smart engine point list"));
                QCOMPARE(Child<QLineEdit>(d, "edtValue")->text(), QString("BANNER"));
                QCOMPARE(Child<QSpinBox>(d, "spnedtPoints")->value(), 25);
                // The entry's WholeWord is false, so the type box has to open on its second item.
                QCOMPARE(Child<QComboBox>(d, "cmbxType")->currentIndex(), 1);
                Child<QPushButton>(d, cancel ? "btnCancel" : "btnOK")->click();
            });
            const auto entry = app::TfrmAddSEP::Execute(nullptr, app::kEditSEPCaption, {"BANNER", 25, false});
            QCOMPARE(entry.has_value(), !cancel);
            if (entry) {
                QCOMPARE(entry->Value, std::string("BANNER"));
                QCOMPARE(entry->Points, 25);
                QVERIFY(!entry->WholeWord);
            }
        }
    }
};

// The moc output is included after this because the classes with Q_OBJECT are defined in this
// source file and must be complete before the generated code is compiled.
PW_UI_TEST_MAIN(SmartDialogsTest)
#include "smart_dialogs_test.moc"
