// The Help menu's windows: the About box with its key word, credits and clamps, the tips box
// and its start-up setting, and the help window with its pages and links.

#include "support/UiFixture.h"

#include "core/Settings.h"
#include "dialogs/FormAbout.h"
#include "dialogs/FormHelp.h"
#include "dialogs/FormTips.h"
#include "dialogs/HelpWindowViewer.h"
#include "system/HelpTopics.h"
#include "ui/ScrollingCredits.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBrowser>

#include <filesystem>
#include <fstream>

using namespace pw;
using pw::test::OnNextModal;
using pw::test::UiFixture;

namespace {

// Looks through all descendants for the given type and object name. A wrong name ends the whole
// test program in qFatal, which prints the name, so callers use the result without a null check.
template <typename T> T* Child(QObject* w, const char* name) {
    auto* c = w->findChild<T*>(name);
    if (!c) qFatal("no child %s", name);
    return c;
}

// One key press. The modifier defaults to Ctrl because both the credits' key word and the steering
// arrows count only with Ctrl held: {Qt::Key_Up} alone means Ctrl+Up, and a plain arrow has to say
// Qt::NoModifier.
struct Key {
    int key;
    Qt::KeyboardModifiers mods = Qt::ControlModifier;
};

// Keys go where the user's keys go: to the box's focus widget, or the box itself.
void Press(app::TfrmAbout& box, const std::vector<Key>& keys) {
    for (const Key& k : keys) {
        // Asked again for each key, since the key before may have moved the focus.
        QWidget* target = box.focusWidget() ? box.focusWidget() : &box;
        QTest::keyClick(target, Qt::Key(k.key), k.mods);
    }
}

// Turns each character straight into a key code. That works because Qt's codes for the letter keys
// are the ASCII codes of the capitals ('Z' is 90, as is Qt::Key_Z), so words must be given in
// capitals.
std::vector<Key> Word(const char* letters, Qt::KeyboardModifiers mods = Qt::ControlModifier) {
    std::vector<Key> keys;
    for (const char* c = letters; *c; ++c)
        keys.push_back({*c, mods});
    return keys;
}

// Reads the bytes as they are, without line end translation. A file that cannot be opened gives an
// empty string, so a caller searching for a setting fails on its own check.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

// The tests of the About box alone share one simulated platform for the whole run, so what one of
// them sets on its desktop is still there for the next. Tests that need the main window build a
// UiFixture of their own instead, with its own settings and folders.
class AboutHelpTest : public QObject {
    Q_OBJECT

    std::unique_ptr<platform::Platform> sim = platform::sim::createSimPlatform();
    // The simulated desktop keeps version resources by path, so the path given to
    // setVersionResource and the one given to the box must be the same.
    const std::string exe = "/opt/popwarden/popwarden";

    // Shows and activates the box because a child's isVisible() is true only while its window is
    // shown, and the tests read that of the credits. The box has no parent; the caller's
    // unique_ptr owns it.
    std::unique_ptr<app::TfrmAbout> OpenBox() {
        auto box = std::make_unique<app::TfrmAbout>(nullptr, *sim->system, exe);
        box->show();
        box->activateWindow();
        return box;
    }

  private slots:
    // Qt Test runs this before every test function. The key word position is static and outlives
    // each box, so letters typed in one test would otherwise count in the next.
    void init() { app::TfrmAbout::ResetKeyWordPosition(); }

    void aboutShowsVersionAndBuildFromTheVersionResource() {
        auto& desktop = platform::sim::desktopOf(*sim);
        desktop.setVersionResource(exe, platform::sim::SimDesktop::makeVersionResource({{"FileVersion", "1.50.0.7"}}));
        // The order matters: the first round uses the resource set above, the second takes it
        // away. The version stays 1.50 in both, so only the build line depends on the resource,
        // and without one it ends after the tab.
        for (bool withResource : {true, false}) {
            if (!withResource) desktop.setVersionResource(exe, std::nullopt);
            app::TfrmAbout box(nullptr, *sim->system, exe);
            QCOMPARE(box.windowTitle(), QString("Popwarden - [About]"));
            QCOMPARE(Child<QLabel>(&box, "lblVersion")->text(), QString("Version \t1.50"));
            QCOMPARE(Child<QLabel>(&box, "lblBuild")->text(), withResource ? QString("Build \t1.50.0.7") : QString("Build \t"));
            QCOMPARE(box.size(), QSize(app::TfrmAbout::kClientWidth, app::TfrmAbout::kClientHeight));
            QVERIFY(!box.Credits()->isVisible());
            auto* ok = Child<QPushButton>(&box, "btnOK");
            // A default button still answers Enter, while the missing focus policy keeps it from
            // becoming the focus widget that typed keys go to.
            QVERIFY(ok->isDefault());
            QCOMPARE(ok->focusPolicy(), Qt::NoFocus);
        }
    }

    void keyWordWithCtrlHeldOpensTheCredits() {
        // Position 1 means waiting for the first letter and 5 means all four were typed. With Z,
        // X, U, G, O the position goes to 2 at Z and back to 1 at X; the last three letters do not
        // match the first one and leave it at 1. A letter after the full word also gives 1, but
        // the credits stay open.
        struct Case {
            const char* name;
            std::vector<std::vector<Key>> boxes; // the keys typed in each box opened in turn
            bool credits;                        // shown in the last box
            int position;                        // reached afterwards
        };
        // Takes the first list by value, so it can be extended and returned while the second is
        // only read.
        auto cat = [](std::vector<Key> a, const std::vector<Key>& b) {
            a.insert(a.end(), b.begin(), b.end());
            return a;
        };
        const Case cases[] = {
            {"the word", {Word("ZUGO")}, true, 5},
            {"without ctrl", {Word("ZUGO", Qt::NoModifier)}, false, 1},
            {"a wrong letter starts again", {cat(Word("ZX"), Word("UGO"))}, false, 1},
            {"and the word still works after it", {cat(Word("ZX"), Word("ZUGO"))}, true, 5},
            {"ctrl pressed again between letters", {cat(cat(Word("ZU"), {{Qt::Key_Control}}), Word("GO"))}, true, 5},
            {"shift does not hide the word", {Word("ZUGO", Qt::ControlModifier | Qt::ShiftModifier)}, true, 5},
            {"the position lasts the whole run", {Word("ZU"), Word("GO")}, true, 5},
            {"a letter too many after the word", {cat(Word("ZUGO"), Word("Z"))}, true, 1},
        };
        for (const Case& c : cases) {
            // Needed per case as well as in init(), which runs once for the whole function: the
            // first case leaves the position at 5.
            app::TfrmAbout::ResetKeyWordPosition();
            std::unique_ptr<app::TfrmAbout> box;
            for (const auto& keys : c.boxes) {
                // The new box is made before the assignment destroys the old one. With "ZU" typed
                // in the first and "GO" in the second, the word completes only because the
                // position belongs to the class and not to the box.
                box = OpenBox();
                Press(*box, keys);
            }
            QVERIFY2(box->Credits()->isVisible() == c.credits, c.name);
            QVERIFY2(app::TfrmAbout::KeyWordPosition() == c.position, c.name);
            if (c.credits) {
                QCOMPARE(box->size(), QSize(app::TfrmAbout::kCreditsWidth, app::TfrmAbout::kCreditsClientHeight));
                QCOMPARE(box->Credits()->geometry(),
                         QRect(0, 0, app::TfrmAbout::kCreditsWidth, app::TfrmAbout::kCreditsHeight));
                // Opening the credits also starts their animation, which is why tests that count
                // steps must switch it off after the word.
                QVERIFY(box->Credits()->Animate());
            }
        }
    }

    // Drives the credits by hand: a key leaves a request and the next Step() applies it. All cases
    // run on the same box without a reset, so each row starts from the values the row before
    // reached and their order must stay.
    void ctrlAndTheArrowsSteerTheCreditsWithinTheirClamps() {
        auto box = OpenBox();
        auto* credits = box->Credits();
        credits->SetAnimate(false); // the test takes the steps itself
        // One step per key, as when the key is held.
        auto hold = [&](Key k, int times) {
            for (int i = 0; i < times; ++i) {
                Press(*box, {k});
                credits->Step();
            }
        };
        // Before the credits are shown the arrows change nothing.
        hold({Qt::Key_Up}, 3);
        hold({Qt::Key_Right}, 3);
        // The starting values, which the first case of the table relies on.
        QCOMPARE(credits->Interval(), 40);
        QCOMPARE(credits->WaveAmplitude(), 0);

        Press(*box, Word("ZUGO"));
        // Typing the word has started the animation again. Left running, its own steps could use
        // up a request between a key press and the test's step.
        credits->SetAnimate(false);
        struct Case {
            const char* name;
            Key key;
            int times;
            int interval;
            int wave;
        };
        // Each step changes the interval by 2 ms and the wave by 2. From 40 one press gives 38; 40
        // more would pass zero and stop at 2; 600 presses down would reach 1202 and stop at 998.
        // Five presses right give a wave of 10, and 80 more would give 170 but stop at 100.
        const Case cases[] = {
            {"arrows without ctrl", {Qt::Key_Up, Qt::NoModifier}, 5, 40, 0},
            {"faster, one step", {Qt::Key_Up}, 1, 38, 0},
            {"faster stops at 2 ms", {Qt::Key_Up}, 40, 2, 0},
            {"slower stops at 998 ms", {Qt::Key_Down}, 600, 998, 0},
            {"less wave stops at 0", {Qt::Key_Left}, 3, 998, 0},
            {"more wave", {Qt::Key_Right}, 5, 998, 10},
            {"more wave stops at 100", {Qt::Key_Right}, 80, 998, 100},
            {"a change waits for the next step", {Qt::Key_Up}, 0, 998, 100},
        };
        for (const Case& c : cases) {
            hold(c.key, c.times);
            QVERIFY2(credits->Interval() == c.interval, c.name);
            QVERIFY2(credits->WaveAmplitude() == c.wave, c.name);
        }
        // A request is used once: a step without a key changes nothing.
        Press(*box, {{Qt::Key_Up}});
        // The first step takes the interval from 998 to 996. If the request were kept, the second
        // would take it on to 994.
        credits->Step();
        credits->Step();
        QCOMPARE(credits->Interval(), 996);
    }

    // Calls the command handler directly, without scrolling any text. The settings add up over the
    // table: a row expects the colours, size and family that earlier rows left wherever its own
    // command does not change them.
    void creditsCommandsChangeColoursAndFont() {
        auto box = OpenBox();
        auto* credits = box->Credits();
        QFont start("Comic Sans MS");
        start.setPointSize(12);
        struct Case {
            const char* command;
            QColor text, shade;
            int size;
            QString family;
        };
        // Read from the control before the first command, so the rows up to NAME compare with the
        // family the credits really start with.
        const QString comic = credits->CreditsFont().family();
        // Lower case works as well as upper case, as "clwhite" shows, and each colour brings its
        // own darker shade. SIZE 28 gives 20 points; the three SIZE rows after it, with a word, 8
        // and no value, leave that unchanged, as the unknown colour CLORANGE leaves the colours.
        const Case cases[] = {
            {"CLYELLOW", Qt::yellow, QColor(128, 128, 0), 12, comic},
            {"clwhite", Qt::white, QColor(0x40, 0x40, 0x40), 12, comic},
            {"CLRED", Qt::red, QColor(128, 0, 0), 12, comic},
            {"CLGREEN", QColor(0, 255, 0), QColor(0, 128, 0), 12, comic},
            {"CLBLUE", Qt::blue, QColor(0, 0, 128), 12, comic},
            {"CLFUCHSIA", QColor(255, 0, 255), QColor(128, 0, 128), 12, comic},
            {"SIZE 28", QColor(255, 0, 255), QColor(128, 0, 128), 20, comic},
            {"SIZE big", QColor(255, 0, 255), QColor(128, 0, 128), 20, comic},
            {"SIZE 8", QColor(255, 0, 255), QColor(128, 0, 128), 20, comic},
            {"SIZE", QColor(255, 0, 255), QColor(128, 0, 128), 20, comic},
            {"NAME Courier New", QColor(255, 0, 255), QColor(128, 0, 128), 20, "Courier New"},
            {"CLORANGE", QColor(255, 0, 255), QColor(128, 0, 128), 20, "Courier New"},
        };
        for (const Case& c : cases) {
            box->scrlngcrdtsMainCommand(c.command);
            QVERIFY2(credits->TextColor() == c.text, c.command);
            QVERIFY2(credits->ShadeColor() == c.shade, c.command);
            QVERIFY2(credits->CreditsFont().pointSize() == c.size, c.command);
            QVERIFY2(credits->CreditsFont().family() == c.family, c.command);
        }
    }

    void creditsHandOutCommandLinesAsTheyScrollIn() {
        // A control on its own, without the About box, so nothing acts on the commands and the spy
        // alone sees them. Its height decides how many steps a line needs to scroll through.
        app::TScrollingCredits credits;
        credits.resize(200, 60);
        credits.SetLines({"first", "CMD CLBLUE", "second", "CMD SIZE 20"});
        QSignalSpy commands(&credits, &app::TScrollingCredits::command);
        credits.Step();
        // One step is not enough to bring a command line into view, so commands are not handed out
        // when the lines are set.
        QCOMPARE(commands.count(), 0);
        // Scroll the whole text through twice: it starts again at the bottom.
        for (int i = 0; i < 400 && commands.count() < 4; ++i)
            credits.Step();
        // Two commands per pass make four after two passes. The third being CLBLUE again shows
        // that the text restarted, and the arguments arrive without the leading "CMD ". The limit
        // of 400 steps ends the loop if commands stop coming.
        QCOMPARE(commands.count(), 4);
        QCOMPARE(commands[0][0].toString(), QString("CLBLUE"));
        QCOMPARE(commands[1][0].toString(), QString("SIZE 20"));
        QCOMPARE(commands[2][0].toString(), QString("CLBLUE"));
    }

    void theCreditsTextOpensWithTheGreeting() {
        const QStringList lines = app::AboutCreditsLines();
        // Compares the first three lines only, so the rest of the credits can change without
        // touching this test.
        QCOMPARE(lines.mid(0, 3), (QStringList{"dude,", "you found the easteregg!", ":)"}));
    }

    void tipsBoxShowsTheSettingAndStoresItsBox() {
        struct Case {
            bool before;
            bool toggle;
        };
        // All four combinations of stored setting and click. The expected result is an exclusive
        // or: true with a click gives false, false with a click gives true, and without a click
        // the value stays.
        for (const Case c : {Case{true, false}, Case{true, true}, Case{false, true}, Case{false, false}}) {
            UiFixture f;
            auto& w = f.start();
            // Set before the box opens, because its check box is compared with this value inside
            // the handler.
            w.Settings()->SetShowTipsOnStartup(c.before);
            bool seen = false;
            // The handler has to be armed before the action is triggered: the modal box keeps
            // trigger() from returning until it is closed. Because the checks live inside the
            // handler, a box that never opened would skip them all, and "seen" catches that.
            OnNextModal<app::TfrmTips>([&](app::TfrmTips* d) {
                seen = true;
                QCOMPARE(d->windowTitle(), QString("Did you know..."));
                auto* box = Child<QCheckBox>(d, "chckbxShowOnStartup");
                QCOMPARE(box->isChecked(), c.before);
                // Which tip comes first is not fixed, so the test reads it and derives the rest.
                // With ten tips, Next goes from 9 to 0.
                const int first = d->CurrentTip();
                QCOMPARE(Child<QLabel>(d, "lblTip")->text(), app::TipTexts()[first]);
                Child<QPushButton>(d, "btnNext")->click();
                QCOMPARE(d->CurrentTip(), (first + 1) % int(app::TipTexts().size()));
                if (c.toggle) box->click();
                Child<QPushButton>(d, "btnClose")->click();
            });
            Child<QAction>(&w, "actnTipOfTheDay")->trigger();
            QVERIFY(seen);
            const bool after = c.before != c.toggle;
            QCOMPARE(w.Settings()->ShowTipsOnStartup(), after);
            // Saved at once, not at the end of the run.
            const std::string ini = ReadFile(w.SettingsFile());
            QVERIFY(ini.find(after ? "Show tips on startup=1" : "Show tips on startup=0") != std::string::npos);
        }
    }

    void tipsWalkThroughAllTenAndAroundAgain() {
        QCOMPARE(app::TipTexts().size(), 10);
        app::TfrmTips d(nullptr, true, 23);
        // A start number beyond the list wraps: 23 modulo 10 is 3. Seven steps on make 10, which
        // is 0 again.
        QCOMPARE(d.CurrentTip(), 3);
        for (int i = 0; i < 7; ++i)
            d.NextTip();
        QCOMPARE(d.CurrentTip(), 0);
        app::TfrmTips negative(nullptr, true, -1);
        // The wrap must also hold below zero. The plain C++ remainder of -1 by 10 is -1, which
        // would be no valid index; the box gives 9.
        QCOMPARE(negative.CurrentTip(), 9);
    }

    void tipsOpenAtStartupOnlyWhenTheSettingIsOn() {
        for (bool on : {true, false}) {
            UiFixture f;
            auto& w = f.start();
            // Stored before show(), since the first activation is what sets the start-up timer's
            // work going.
            w.Settings()->SetShowTipsOnStartup(on);
            bool seen = false;
            if (on) OnNextModal<app::TfrmTips>([&](app::TfrmTips* d) {
                seen = true;
                // Closing the box lets the start-up code behind it return and the waits below go
                // on.
                d->accept();
            });
            w.show();
            QTRY_VERIFY(w.FirstActivationDone());
            // The tips come with the start-up timer: once it has fired, they have shown or not.
            auto* timer = Child<QTimer>(&w, "tmrActivate");
            QTRY_VERIFY(!timer->isActive());
            QTRY_COMPARE(seen, on);
            w.hide();
        }
    }

    void helpMenuCommandsWork() {
        UiFixture f;
        auto& w = f.start();
        const QString shipped = QString::fromStdString(f.programFolder() + "help");
        for (const char* name : {"actnHelpContents", "actnTipOfTheDay", "actnHomepage", "actnEmail", "actnDonate", "actnAbout"})
            QVERIFY2(Child<QAction>(&w, name)->isEnabled(), name);
        QCOMPARE(Child<QAction>(&w, "actnHelpContents")->shortcut(), QKeySequence("F1"));

        // Local help opens in a window and must not touch the shell: the list compared below is
        // complete and holds only the three later commands, in the order they are triggered.
        Child<QAction>(&w, "actnHelpContents")->trigger();
        app::TfrmHelp* help = w.HelpWindows()->LastWindow();
        QVERIFY(help && help->isVisible());
        QCOMPARE(help->CurrentPage(), QString("default_page.htm"));
        QCOMPARE(help->windowTitle(), QString("Popwarden - [Help] Popwarden help"));

        Child<QAction>(&w, "actnEmail")->trigger();
        Child<QAction>(&w, "actnHomepage")->trigger();
        Child<QAction>(&w, "actnDonate")->trigger();
        const std::vector<std::string> expected = {
            std::string("mailto:") + PW_MAIL_ADDRESS + "?subject=Got%20some%20Popwarden%20feedback%20for%20you%20guys!",
            PW_HOME_PAGE, PW_DONATE_PAGE};
        QCOMPARE(f.desktop().shellOpens(), expected);

        bool about = false;
        // Armed before the trigger, as the About box is modal; the click on OK is what lets the
        // trigger return.
        OnNextModal<app::TfrmAbout>([&](app::TfrmAbout* d) {
            about = true;
            Child<QPushButton>(d, "btnOK")->click();
        });
        Child<QAction>(&w, "actnAbout")->trigger();
        QVERIFY(about);
    }

    // The links are followed in one window, one after the other, so the page each row expects
    // depends on the rows before it.
    void helpWindowFollowsLinksAndHandsOutTheRest() {
        UiFixture f;
        auto& w = f.start();
        w.ShowHelp(help::kBlexSyntax);
        app::TfrmHelp* help = w.HelpWindows()->LastWindow();
        QVERIFY(help);
        auto* browser = Child<QTextBrowser>(help, "wbrwsrHelp");
        QCOMPARE(help->CurrentPage(), QString("Blexsyntax.htm"));
        QVERIFY(browser->toPlainText().contains("The four wildcard rules"));

        struct Case {
            const char* link;
            QString page;     // shown afterwards
            std::string shell; // handed to the shell, or empty
        };
        // "#smartkeys" has no page name and resolves against the current one, giving
        // Keys.htm#smartkeys. Web and mail links go to the shell and leave the page alone, while
        // the script link does neither. A page that does not exist and a path leading out of the
        // help folder both end in the "Page not found" text. An empty page in a row stands for
        // that text.
        const Case cases[] = {
            {"Keys.htm#boss", "Keys.htm#boss", ""},
            {"#smartkeys", "Keys.htm#smartkeys", ""},
            {"http://example.org/x", "Keys.htm#smartkeys", "http://example.org/x"},
            {"mailto:a@example.org", "Keys.htm#smartkeys", "mailto:a@example.org"},
            {"javascript:alert(1)", "Keys.htm#smartkeys", ""},
            {"Nothere.htm", "", ""},
            {"../popwarden.ini", "", ""},
        };
        for (const Case& c : cases) {
            // The list of opened addresses grows over the whole test, so a link that must not
            // reach the shell is checked by an unchanged count.
            const std::size_t opens = f.desktop().shellOpens().size();
            // Emits the browser's signal itself, so the test needs neither the link on the page
            // nor a mouse position.
            emit browser->anchorClicked(QUrl(c.link));
            if (c.page.isEmpty()) {
                QVERIFY2(browser->toPlainText().contains("Page not found"), c.link);
            } else {
                QCOMPARE(help->CurrentPage(), c.page);
            }
            if (c.shell.empty())
                QCOMPARE(f.desktop().shellOpens().size(), opens);
            else
                QCOMPARE(f.desktop().shellOpens().back(), c.shell);
        }
        // The same window serves the next topic; Back returns to the page before.
        w.ShowHelp(help::kSharing);
        QCOMPARE(w.HelpWindows()->LastWindow(), help);
        emit browser->anchorClicked(QUrl("Server_page.htm"));
        Child<QPushButton>(help, "btnBack")->click();
        QCOMPARE(help->CurrentPage(), QString("Sharing.htm"));
        Child<QPushButton>(help, "btnContents")->click();
        QCOMPARE(help->CurrentPage(), QString("default_page.htm"));
    }

    // An application-modal dialog blocks input to every window except itself and its children. The
    // shared help window would be dead while the dialog is open, so help asked for then gets a
    // window parented to the dialog.
    void helpFromAModalDialogOpensAWindowTheDialogDoesNotBlock() {
        UiFixture f;
        auto& w = f.start();
        w.ShowHelp(help::kDefaultPage);
        app::TfrmHelp* shared = w.HelpWindows()->LastWindow();
        // Declared after the fixture and so destroyed before it. The other way round, the main
        // window would delete this child, which lives on the stack.
        QDialog modal(&w);
        modal.setWindowModality(Qt::ApplicationModal);
        modal.show();
        QTRY_COMPARE(QApplication::activeModalWidget(), &modal);
        w.ShowHelp(help::kCustomizePage);
        app::TfrmHelp* own = w.HelpWindows()->LastWindow();
        QVERIFY(own != shared);
        QCOMPARE(own->parentWidget(), &modal);
        QCOMPARE(own->CurrentPage(), QString("customize_page.htm"));
        modal.hide();
    }

    // A help window opens where the user left the last one, also a new one for a modal dialog.
    void helpWindowsOpenWhereTheLastOneWasLeft() {
        UiFixture f;
        auto& w = f.start();
        w.ShowHelp(help::kDefaultPage);
        app::TfrmHelp* shared = w.HelpWindows()->LastWindow();
        // A window that is not on screen yet may still be placed by the window system, which would
        // overwrite the geometry set next.
        QVERIFY(QTest::qWaitForWindowExposed(shared));
        const QRect left(137, 91, 430, 310);
        shared->setGeometry(left);
        shared->close();
        w.ShowHelp(help::kSharing);
        QCOMPARE(w.HelpWindows()->LastWindow(), shared);
        QCOMPARE(shared->geometry(), left);

        // Differs from the first rectangle in every value, so a new window cannot pass by using
        // the older one. This time the window is hidden and not closed: both ways of leaving it
        // must record the place.
        const QRect moved(211, 73, 450, 330);
        shared->setGeometry(moved);
        shared->hide();
        QDialog modal(&w);
        modal.setWindowModality(Qt::ApplicationModal);
        modal.show();
        QTRY_COMPARE(QApplication::activeModalWidget(), &modal);
        w.ShowHelp(help::kCustomizePage);
        app::TfrmHelp* own = w.HelpWindows()->LastWindow();
        QVERIFY(own != shared);
        QCOMPARE(own->geometry(), moved);
        modal.hide();
    }

    void helpWithoutLocalPagesOpensTheOnlinePages() {
        UiFixture f;
        // The pages go before start(), so the main window finds no local help from its first
        // moment.
        std::filesystem::remove_all(f.dir.path() / "help");
        auto& w = f.start();
        w.ShowHelp(help::kTheForum);
        Child<QAction>(&w, "actnHelpContents")->trigger();
        // Accepts both a help window holder that was never made and one without a window.
        QCOMPARE(w.HelpWindows() ? w.HelpWindows()->LastWindow() : nullptr, nullptr);
        // A topic opens the base address with its page name added, and the Contents command opens
        // the base address alone.
        QCOMPARE(f.desktop().shellOpens(),
                 (std::vector<std::string>{std::string(PW_ONLINE_HELP_BASE) + "Theforum.htm", PW_ONLINE_HELP_BASE}));
    }
};

PW_UI_TEST_MAIN(AboutHelpTest)
#include "about_help_test.moc"
