// The settings dialog in the running program: what opening marks as changed, the number
// fields, Apply reaching the live objects in order, Default, Cancel, the point-list editor,
// the proxy dialog, the About page and a settings file with odd values.

#include "support/UiFixture.h"
#include "unit/support/ServerProcess.h"
#include "unit/support/SocksServer.h"

#include "app/mainwindow/OutlookBar.h"
#include "core/Settings.h"
#include "core/SmartEngine.h"
#include "dialogs/FormAddSEP.h"
#include "dialogs/FormProxy.h"
#include "dialogs/FormSettings.h"
#include "dialogs/FormWatchedBrowser.h"
#include "dialogs/SettingsBrowsersPage.h"
#include "dialogs/SettingsAboutPage.h"
#include "dialogs/SettingsCustomizePage.h"
#include "dialogs/SettingsServerPage.h"
#include "system/Win32Calls.h"
#include "ui/ColorWave.h"
#include "ui/FileDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QApplication>
#include <QToolButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QSpinBox>
#include <QTreeWidget>

#include <filesystem>
#include <fstream>

using namespace pw;
using app::TfrmSettings;

namespace {

// A key hook module on the simulated desktop that tells the test when "SetSettings" comes.
std::function<void(const std::string&)> gHookSetSettings;
// The four fakes stand in for the module's functions and are reached by name through void
// pointers, so the compiler does not check their parameters against the caller's. Only
// FakeSetSettings does anything.
void FakeInit(std::uint64_t, void*) {}
void FakeSetSettings(const char* file) {
    // The function is empty outside the test that sets it, and calling an empty std::function
    // throws.
    if (gHookSetSettings) gHookSetSettings(file);
}
void FakeHook(std::uint64_t) {}
void FakeUnhook() {}

} // namespace

namespace {

// Opens the settings dialog of `w`, runs `fn` on it and closes it with Cancel (answering Yes
// when asked) unless fn closed it.
void WithDialog(app::TfrmPopwardenMain& w, const std::function<void(TfrmSettings*)>& fn) {
    // Tells a dialog that never came up from one that passed its checks; without it a dead menu
    // action would skip fn and the test would still succeed.
    bool ran = false;
    pw::test::OnNextModal<TfrmSettings>([&](TfrmSettings* d) {
        ran = true;
        fn(d);
        // An answer is set only when a question will come. One left over would be taken by the
        // next box, perhaps in the following part of the test. UpdateActions goes first so that
        // Modified is up to date.
        if (d->isVisible()) {
            d->UpdateActions();
            if (d->Modified()) app::MessageBoxes::setNextAnswer(MsgResult::Yes);
            d->done(QDialog::Rejected);
        }
    });
    // The trigger returns after the dialog has closed, so the references caught by the handler are
    // still valid when it runs.
    w.findChild<QAction*>("actnSettings")->trigger();
    QVERIFY(ran);
}

// A missing control ends the whole test program and names it, so callers can use the result
// without a null check.
template <typename T> T* Child(QWidget* d, const char* name) {
    T* c = d->findChild<T*>(name);
    if (!c) qFatal("no control %s", name);
    return c;
}

// Sends real keys instead of calling setText, so that length limits and the handlers for user
// edits take part. With an empty text just the Backspace is sent, which leaves the field emptied.
void Type(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Backspace);
    QTest::keyClicks(e, text);
}

// Clicks 6 pixels from the left edge, not in the middle: a check box can be wider than its box and
// label, and a click on the empty part would do nothing.
void Click(QWidget* w) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, QPoint(6, w->height() / 2));
}

// Whether a row of a report view is painted in the palette's selection colour (looked at in
// the empty end of its last column, where no text is drawn).
bool PaintedSelected(QTreeWidget* view, QTreeWidgetItem* row) {
    // The point is 6 pixels inside the right edge of the last column: with the column at 200 and
    // 100 wide, x is 294.
    const int last = view->columnCount() - 1;
    const QPoint at(view->header()->sectionPosition(last) + view->header()->sectionSize(last) - 6,
                    view->visualItemRect(row).center().y());
    const QImage image = view->viewport()->grab().toImage();
    // The grabbed image is measured in device pixels, so the point is scaled: at a ratio of 2,
    // (294, 10) becomes (588, 20).
    const QColor c = image.pixelColor(at * image.devicePixelRatio());
    // Either palette group will do, since the view may be painted while its window is not the
    // active one.
    for (auto group : {QPalette::Active, QPalette::Inactive})
        if (c == view->palette().color(group, QPalette::Highlight)) return true;
    return false;
}

// Returns the raw bytes; a missing file gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

// The tests talk to the dialog by control name and check three places: the control, the dialog's
// working copy and the live settings. Changes made in the dialog reach the live settings through
// Apply or OK and are dropped by Cancel.
class SettingsDialogTest : public QObject {
    Q_OBJECT

  private slots:
    // Shown boxes and the file dialog mode are static, so they are put into a known state before
    // each test.
    void init() {
        app::MessageBoxes::clearShown();
        app::FileDialogs::setTestMode(true);
    }

    // Opening the dialog changes nothing, whatever the sensitivity: Apply stays off and Cancel
    // closes without a question. Moving the bar is a change.
    void openingMarksNothingChangedButMovingTheBarDoes() {
        // One value in between and both ends of the range. The bar runs the other way from the
        // setting: 50 puts it at 100, 150 at 0 and 0 at 150.
        for (int sensitivity : {50, 150, 0}) {
            pw::test::UiFixture f;
            auto& w = f.start();
            // Set before the dialog opens, because the dialog fills its working copy from the live
            // settings.
            w.Settings()->SetSmartSensitivity(sensitivity);
            WithDialog(w, [&](TfrmSettings* d) {
                d->UpdateActions();
                QVERIFY(!d->Modified());
                QVERIFY(!Child<QPushButton>(d, "Button3")->isEnabled());
                QCOMPARE(Child<QSlider>(d, "trckbrSmart")->value(), 150 - sensitivity);
                QCOMPARE(Child<QLabel>(d, "lblSmartSense")->text(), QString("(%1)").arg(sensitivity));
                // Cleared just before the close, so an empty list afterwards speaks for the
                // closing alone.
                app::MessageBoxes::clearShown();
                d->done(QDialog::Rejected);
                QVERIFY(!d->isVisible());
            });
            QVERIFY(f.boxes().empty());
            // The file used for the exchange with the dialog must not be left behind after it
            // closes.
            QVERIFY(!std::filesystem::exists(TfrmSettings::ExchangeFile(w.SettingsFile())));
        }
        pw::test::UiFixture f;
        auto& w = f.start();
        w.Settings()->SetSmartSensitivity(50);
        WithDialog(w, [&](TfrmSettings* d) {
            d->UpdateActions();
            auto* bar = Child<QSlider>(d, "trckbrSmart");
            // One page step moves the bar by 10, from 100 to 110, and 150 - 110 gives the 40 shown
            // in the label.
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            d->UpdateActions();
            QVERIFY(d->Modified());
            QCOMPARE(Child<QLabel>(d, "lblSmartSense")->text(), QString("(40)"));
            app::MessageBoxes::setNextAnswer(MsgResult::Yes);
            d->done(QDialog::Rejected);
        });
        QCOMPARE(f.boxes().size(), std::size_t(1));
        QVERIFY(f.boxes()[0].rfind("Confirmation|Are you sure you want to cancel?", 0) == 0);
        // The bar changed the working copy; after Cancel the live value is still 50.
        QCOMPARE(w.Settings()->SmartSensitivity(), 50);
    }

    // The kill sound the settings name by default ships with the program, and the play button
    // plays it; with the sound off, or its file gone, the button is greyed and says why.
    void killSoundShipsAndPlays() {
        pw::test::UiFixture f;
        auto& w = f.start();
        const std::string shipped = f.programFolder() + "Sounds/Kill.wav";
        QCOMPARE(w.Settings()->SoundToPlay(), shipped);
        for (const std::string& file : {shipped, f.programFolder() + "Sounds/balloon.wav"}) {
            const std::string bytes = ReadFile(file);
            // A WAV file has "RIFF" in its first four bytes and "WAVE" at offset 8, after the four
            // size bytes. The length test rules out a bare header.
            QVERIFY2(bytes.size() > 1000 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0,
                     file.c_str());
        }
        WithDialog(w, [&](TfrmSettings* d) {
            d->ShowPage(TfrmSettings::General);
            d->UpdateActions();
            auto* play = Child<QToolButton>(d, "spdbtnPlaySound");
            QCOMPARE(Child<QLineEdit>(d, "edtKillName")->text().toStdString(), shipped);
            QVERIFY(play->isEnabled());
            // Earlier sounds are dropped from the log so that it holds exactly what this click
            // plays.
            f.desktop().clearLogs();
            play->click();
            QCOMPARE(f.desktop().sounds(), std::vector<std::string>{shipped});

            Child<QCheckBox>(d, "chckbxUseKill")->click();
            // The button's state and tooltip follow the check box when UpdateActions runs, which
            // the test calls itself instead of waiting for the event loop.
            d->UpdateActions();
            QVERIFY(!play->isEnabled());
            QCOMPARE(play->toolTip(), QString("There is no sound file to play"));
        });
    }

    // Tab walks the location row as it reads: the field, "...", "Auto detect".
    void locationRowTabOrder() {
        pw::test::UiFixture f;
        auto& w = f.start();
        WithDialog(w, [&](TfrmSettings* d) {
            d->ShowPage(TfrmSettings::General);
            auto* field = Child<QLineEdit>(d, "edtIELoc");
            // Focus checks mean something only in the active window, so the test waits for
            // activation before it sends Tab.
            d->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(d));
            field->setFocus(Qt::TabFocusReason);
            QTest::keyClick(field, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Child<QPushButton>(d, "Button5")));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(Child<QPushButton>(d, "btnAutoIELoc")));
        });
    }

    void firstStartOpensTheDialogAfterTheWelcome() {
        pw::test::UiFixture f;
        // The fixture normally closes the settings dialog of a first launch by itself; here the
        // test has to meet it.
        f.closeFirstLaunchSettings = false;
        auto& w = f.start();
        QCOMPARE(w.Settings()->Launches(), 1);
        bool opened = false;
        // Set before show(), since the dialog comes from the window's first activation. One box
        // must already be listed at that moment, which proves that the welcome came before the
        // dialog.
        pw::test::OnNextModal<TfrmSettings>([&](TfrmSettings* d) {
            opened = true;
            QCOMPARE(f.boxes().size(), std::size_t(1));
            QVERIFY(f.boxes()[0].rfind("Information|Hi! And welcome to Hbw Popwarden", 0) == 0);
            d->done(QDialog::Accepted);
        });
        w.show();
        QTRY_VERIFY(opened);
        QTRY_VERIFY(w.FirstActivationDone());
    }

    // A close that does not come from the user (the program ending) asks nothing, even with changes.
    void programEndingClosesWithoutAsking() {
        // close() stands for the program ending, while done(Rejected) is the user's Cancel. No
        // answer is prepared, and the empty box list afterwards shows that none was needed.
        pw::test::UiFixture f;
        auto& w = f.start();
        WithDialog(w, [&](TfrmSettings* d) {
            Child<QCheckBox>(d, "chckbxCloseWarning")->click();
            d->UpdateActions();
            QVERIFY(d->Modified());
            d->close();
            QVERIFY(!d->isVisible());
        });
        QVERIFY(f.boxes().empty());
    }

    void numberFieldsKeepDigitsAndTheirFallbacks() {
        pw::test::UiFixture f;
        auto& w = f.start();
        WithDialog(w, [&](TfrmSettings* d) {
            // A reference to the dialog's own settings, so each value can be read right after the
            // keys without applying anything.
            TSettings& s = d->WorkingCopy();
            d->ShowPage(TfrmSettings::Server);
            // "stored" reads the setting that belongs to the field, which lets one loop check
            // settings with different getters.
            struct Case {
                const char* field;
                const char* typed;
                std::function<int()> stored;
                int expected;
                const char* shownAfterUpdate; // nullptr: not rewritten by the update
            };
            // Letters are dropped: "8a0" stores 80 and "x7" stores 7. What remains when no usable
            // number is left depends on the field: an empty port stores 0, while 0 or "k" in the
            // hint seconds stores 1.
            const Case cases[] = {
                {"edtServerPort", "8a0", [&] { return s.ServerPort(); }, 80, "80"},
                {"edtServerPort", "", [&] { return s.ServerPort(); }, 0, "0"},
                {"edtSeconds", "x7", [&] { return s.TimeBeforeDisabling(); }, 7, "7"},
                {"edtSmartSeconds", "0", [&] { return s.SmartHintTimeout(); }, 1, "1"},
                {"edtSmartSeconds", "k", [&] { return s.SmartHintTimeout(); }, 1, "1"},
                {"edtSmartSeconds", "42", [&] { return s.SmartHintTimeout(); }, 42, "42"},
            };
            for (const auto& c : cases) {
                auto* e = Child<QLineEdit>(d, c.field);
                // The field's page is brought to the front first, since the keys are sent to a
                // field that has to take the focus.
                d->ShowPage(c.field == std::string("edtServerPort") ? TfrmSettings::Server : TfrmSettings::SmartEngine);
                Type(e, c.typed);
                // The setting changes while typing; the text in the field is put right later, by
                // UpdateActions. An emptied port field therefore stores 0 at once and shows "0"
                // after the update.
                QCOMPARE(c.stored(), c.expected);
                d->UpdateActions();
                QCOMPARE(e->text(), QString(c.shownAfterUpdate));
            }
            // Five characters hold the largest port, 65535; two hold up to 99 seconds.
            QCOMPARE(Child<QLineEdit>(d, "edtServerPort")->maxLength(), 5);
            QCOMPARE(Child<QLineEdit>(d, "edtSeconds")->maxLength(), 2);

            // The hint box: unchecking stores 0; checking with 0 or garbage in the field stores 25.
            auto* hint = Child<QCheckBox>(d, "chckbxShowSmartKill");
            auto* seconds = Child<QLineEdit>(d, "edtSmartSeconds");
            // The last case above left 42 seconds stored, so the box is checked and this click
            // clears it.
            hint->click();
            QCOMPARE(s.SmartHintTimeout(), 0);
            d->UpdateActions();
            QVERIFY(!seconds->isEnabled());
            for (const char* garbage : {"0", "zz"}) {
                // The field is disabled now and takes no keys, so the text is set directly. The
                // next click checks the box and gives 25, and the one after it clears the box
                // again for the second round.
                seconds->setText(garbage);
                hint->click();
                QCOMPARE(s.SmartHintTimeout(), 25);
                hint->click();
            }

            // Banner factors: a maximum below the minimum stores the minimum; a minimum above
            // the maximum raises the maximum.
            struct Factor {
                // min and max are the values both settings must have after the typing, as a change
                // in one field can move the other.
                const char* field;
                const char* typed;
                int min, max;
            };
            // The rows build on each other. From 4 and 5, a maximum of 2 is lifted to the minimum
            // 4; a minimum of 9 pulls the maximum up to 9; an empty maximum falls back to 9; a
            // minimum of 0 becomes 1; and 12 is taken as it is.
            const Factor factors[] = {
                {"edtMinFactor", "4", 4, 5}, {"edtMaxFactor", "2", 4, 4}, {"edtMinFactor", "9", 9, 9},
                {"edtMaxFactor", "", 9, 9},  {"edtMinFactor", "0", 1, 9}, {"edtMaxFactor", "12", 1, 12},
            };
            for (const auto& c : factors) {
                Type(Child<QLineEdit>(d, c.field), c.typed);
                QCOMPARE(s.SmartBannerMinFactor(), c.min);
                QCOMPARE(s.SmartBannerMaxFactor(), c.max);
            }
        });
    }

    // Apply hands everything to the live objects and files first, then the layout, the list
    // page and the key hook module learn of it, in that order.
    void applyReachesTheRunningProgramInOrder() {
        pw::test::UiFixture f;
        // The module is registered before start(), under the path in the program folder and with
        // the names of its four functions.
        f.desktop().setModule(f.programFolder() + "PW_KeyHook.so",
                              {{"Init", reinterpret_cast<void*>(&FakeInit)},
                               {"SetSettings", reinterpret_cast<void*>(&FakeSetSettings)},
                               {"DLLHook", reinterpret_cast<void*>(&FakeHook)},
                               {"DLLUnhook", reinterpret_cast<void*>(&FakeUnhook)}});
        auto& w = f.start();
        std::vector<std::string> order;
        // The hook refers to locals of this test, so it must be emptied however the test ends; a
        // failed check returns early and still runs this destructor. It is declared after "order"
        // and so runs while that list exists.
        struct Reset {
            ~Reset() { gHookSetSettings = nullptr; }
        } reset;
        // Set after start(), so calls made during the start are not recorded. Each call adds three
        // entries: the file handed over, the layout in force and whether the new server address is
        // already on disk.
        gHookSetSettings = [&](const std::string& file) {
            order.push_back("hook " + file);
            // By now the layout has been applied and the settings saved.
            order.push_back(w.findChild<QWidget*>("pnlClassic")->isHidden() ? "outlook" : "classic");
            order.push_back(ReadFile(w.SettingsFile()).find("Server IP=10.1.2.3") != std::string::npos ? "saved"
                                                                                                       : "unsaved");
        };
        // The count before the change is also the index at which the added item must appear.
        const int captionItems = w.SmartEngine()->CaptionChecks().Count();
        WithDialog(w, [&](TfrmSettings* d) {
            d->ShowPage(TfrmSettings::Layout);
            Child<QCheckBox>(d, "chckbxClassicLayout")->click();
            d->ShowPage(TfrmSettings::Server);
            auto* server = Child<QComboBox>(d, "cmbxServerLoc");
            server->setFocus();
            // The old address is selected so that the typed one replaces it.
            server->lineEdit()->selectAll();
            QTest::keyClicks(server->lineEdit(), "10.1.2.3");
            // The point lists are edited in the dialog's copy of the engine, apart from the
            // settings, so Apply has to carry over both.
            d->EngineCopy().CaptionChecks().Add("JACKPOT", 40, true);
            // The layout box is already clicked, yet the running program must not have changed
            // before Apply.
            QVERIFY(!w.Settings()->UseClassicLayout());
            QVERIFY(d->Modified());
            d->UpdateActions(); // as the event loop would have by the time the user reaches Apply
            Click(Child<QPushButton>(d, "Button3"));
            QVERIFY(!d->Modified());
            QVERIFY(!Child<QPushButton>(d, "Button3")->isEnabled());
            // Cancel after Apply asks nothing and keeps what was applied.
            d->done(QDialog::Rejected);
        });
        QVERIFY(f.boxes().empty());
        QVERIFY(w.Settings()->UseClassicLayout());
        QCOMPARE(w.Settings()->ServerIP(), std::string("10.1.2.3"));
        QCOMPARE(w.SmartEngine()->CaptionChecks().Count(), captionItems + 1);
        QCOMPARE(w.SmartEngine()->CaptionChecks().Items(captionItems).Value, std::string("JACKPOT"));
        QVERIFY(ReadFile(w.SmartEngineFile()).find("JACKPOT") != std::string::npos);
        // Compares the whole list, so it also proves that the module was told exactly once.
        QCOMPARE(order, (std::vector<std::string>{"hook " + w.SettingsFile(), "classic", "saved"}));
        // Not started with the desktop: Apply deleted nothing that was not there and wrote nothing.
        QCOMPARE(GetRunAtStartup(*f.platform->registry, kRunValueName), std::string());
    }

    void okAppliesAndStartupEntryFollowsTheBox() {
        pw::test::UiFixture f;
        auto& w = f.start();
        WithDialog(w, [&](TfrmSettings* d) {
            d->ShowPage(TfrmSettings::General);
            auto* startup = Child<QCheckBox>(d, "chckbxRunOnStartup");
            auto* probe = Child<QCheckBox>(d, "chckbxLinkProbe");
            QVERIFY(probe->text().endsWith(" (Link probe not installed)"));
            // The label changes with the click, while the startup entry itself is written by OK.
            startup->click();
            QCOMPARE(Child<QLabel>(d, "lblFileToStart")->text(),
                     "Windows will launch '" + QString::fromStdString(f.programFolder()) + "popwarden' on startup!");
            QVERIFY(!probe->isEnabled());
            d->done(QDialog::Accepted);
            QVERIFY(!d->isVisible());
        });
        // When read back, the entry carries a note because the fixture's folder has no such
        // program file.
        QCOMPARE(GetRunAtStartup(*f.platform->registry, kRunValueName),
                 f.programFolder() + "popwarden (Non existent!)");
        WithDialog(w, [&](TfrmSettings* d) {
            // Opened a second time, the dialog must take the box from the stored entry, and the
            // label now repeats the note.
            auto* startup = Child<QCheckBox>(d, "chckbxRunOnStartup");
            QVERIFY(startup->isChecked());
            QCOMPARE(Child<QLabel>(d, "lblFileToStart")->text(), "Windows will launch '" +
                                                                     QString::fromStdString(f.programFolder()) +
                                                                     "popwarden (Non existent!)' on startup!");
            d->ShowPage(TfrmSettings::General);
            startup->click();
            QCOMPARE(Child<QLabel>(d, "lblFileToStart")->text(),
                     QString("Popwarden will not launch when Windows starts..."));
            d->done(QDialog::Accepted);
        });
        // Unchecking the box and pressing OK removed the entry: reading it gives an empty string.
        QCOMPARE(GetRunAtStartup(*f.platform->registry, kRunValueName), std::string());
    }

    void defaultKeepsTheCountersAndThePointLists() {
        pw::test::UiFixture f;
        auto& w = f.start();
        TSettings& live = *w.Settings();
        // Two counters and two ordinary settings move away from their defaults, so that the test
        // can tell what is kept from what is reset.
        live.SetBlacklistsKills(12);
        live.SetSmartEngineKills(34);
        live.SetServerPort(8080);
        live.SetUsername("Me");
        live.Save();
        const int launches = live.Launches();
        WithDialog(w, [&](TfrmSettings* d) {
            const int items = d->EngineCopy().URLChecks().Count();
            d->UpdateActions();
            app::MessageBoxes::setNextAnswer(MsgResult::Yes);
            // Default works on the dialog's copy: the port goes from 8080 to 80 and the name back
            // to "Anonymous", while launches and kills keep their values.
            Click(Child<QPushButton>(d, "btnDefault"));
            TSettings& s = d->WorkingCopy();
            QCOMPARE(s.ServerPort(), 80);
            QCOMPARE(s.Username(), std::string("Anonymous"));
            QCOMPARE(s.SmartSensitivity(), 50);
            QCOMPARE(s.Launches(), launches);
            QCOMPARE(s.BlacklistsKills(), 12);
            QCOMPARE(s.SmartEngineKills(), 34);
            QCOMPARE(d->EngineCopy().URLChecks().Count(), items);
            QVERIFY(d->Modified());
            d->UpdateActions();
            QCOMPARE(Child<QLineEdit>(d, "edtServerPort")->text(), QString("80"));
        });
        // The reset stayed in the copy, because WithDialog closes the dialog with Cancel.
        QCOMPARE(live.ServerPort(), 8080); // cancelled
        // The first box is the question about the defaults; the one about cancelling comes after
        // it.
        QVERIFY(f.boxes()[0].rfind("Confirmation|Are you sure you want to return to the default settings?", 0) == 0);
    }

    void pointListEditorRefusesDuplicatesAndRebuilds() {
        pw::test::UiFixture f;
        auto& w = f.start();
        WithDialog(w, [&](TfrmSettings* d) {
            d->ShowPage(TfrmSettings::Customize);
            auto* page = d->findChild<app::TSettingsCustomizePage*>();
            auto* view = Child<QTreeWidget>(d, "lstvwSEPItems");
            TSmartChecks& list = d->EngineCopy().CaptionChecks();
            list.Clear();
            list.Add("abc", 10, true);
            // The list was changed behind the view's back. Switching to another section and back
            // makes the page fill the rows anew from it.
            Child<QComboBox>(d, "cmbxSmartSection")->setCurrentIndex(1);
            Child<QComboBox>(d, "cmbxSmartSection")->setCurrentIndex(0);
            QCOMPARE(view->topLevelItemCount(), 1);

            // The handler copies its values, since it runs later, inside the Execute call. Type 0
            // gives a true third member and type 1 a false one.
            auto add = [&](const char* value, int points, int type) {
                pw::test::OnNextModal<app::TfrmAddSEP>([=](app::TfrmAddSEP* a) {
                    QCOMPARE(a->windowTitle(), QString(app::kAddSEPCaption));
                    a->SetEntry({value, points, type == 0});
                    a->accept();
                });
                page->actnAddToSmartExecute();
            };
            add(" Abc ", 5, 1); // trimmed, without regard to case: already there
            QCOMPARE(view->topLevelItemCount(), 1);
            QCOMPARE(f.boxes().back(), std::string("Information|This item already exists! Addition cancelled!"));
            // The refusal selects the row that is already there, so the user can see what the new
            // value clashed with.
            QVERIFY(view->topLevelItem(0)->isSelected());
            QVERIFY2(PaintedSelected(view, view->topLevelItem(0)), "the selected row must show");
            // "ab" is accepted beside "abc": the comparison takes the whole value, not its
            // beginning. The list now holds abc with 10 points, ab with 7 and zed with 300.
            add("ab", 7, 1);
            add("zed", 300, 0);
            QCOMPARE(list.Count(), 3);
            QCOMPARE(list.Items(1), (TSmartCheck{"ab", 7, false}));

            // Editing "zed" into "AB" is refused and leaves the row as it was.
            view->clearSelection();
            // Row 2 is "zed". Changing it to "AB" clashes with "ab" in row 1, since letter case
            // does not count.
            view->topLevelItem(2)->setSelected(true);
            pw::test::OnNextModal<app::TfrmAddSEP>([](app::TfrmAddSEP* a) {
                QCOMPARE(a->windowTitle(), QString(app::kEditSEPCaption));
                QCOMPARE(a->Entry().Value, std::string("zed"));
                a->SetEntry({"AB", 1, true});
                a->accept();
            });
            page->actnEditSmartExecute();
            QCOMPARE(f.boxes().back(), std::string("Information|This item already exists! Editing cancelled!"));
            QCOMPARE(view->topLevelItem(2)->text(0), QString("zed"));
            // The edited row stays selected and the clashing one is selected as well, which makes
            // two.
            QCOMPARE(view->selectedItems().size(), 2);

            // Sorting by points, then the other way round; the next change keeps that order.
            page->SortBy(1);
            // The first call sorts upwards by points, the second on the same column turns it
            // round: 300, 10, 7, so "zed" comes first and "ab" last.
            page->SortBy(1);
            QCOMPARE(view->topLevelItem(0)->text(0), QString("zed"));
            QCOMPARE(view->topLevelItem(2)->text(0), QString("ab"));

            // No to the delete question still marks the dialog changed and rebuilds.
            view->clearSelection();
            view->topLevelItem(0)->setSelected(true);
            view->topLevelItem(1)->setSelected(true);
            d->UpdateActions();
            app::MessageBoxes::setNextAnswer(MsgResult::No);
            page->actnRemoveFromSmartExecute();
            QCOMPARE(f.boxes().back(), std::string("Confirmation|Are you sure you want to delete these 2 items?"));
            QCOMPARE(list.Count(), 3);
            // Nothing was deleted, but the list itself has taken the order of the view: "zed",
            // added last, is now its first item.
            QCOMPARE(list.Items(0).Value, std::string("zed"));
            app::MessageBoxes::setNextAnswer(MsgResult::Yes);
            // The two rows are not selected again here, so the rebuild after No must have kept the
            // selection. With Yes, "zed" and "abc" go and "ab" is left.
            page->actnRemoveFromSmartExecute();
            QCOMPARE(list.Count(), 1);
            QCOMPARE(list.Items(0).Value, std::string("ab"));
            QVERIFY(d->Modified());
        });
        // The sort is kept for the run.
        QCOMPARE(app::TSettingsCustomizePage::SortColumn(), 1);
        QVERIFY(app::TSettingsCustomizePage::SortDescending());
    }

    // The Browsers page edits the watched browsers with the keyboard; a browser that cannot be
    // stored is refused in its dialog, and OK hands the list to the running program.
    void browsersPageAddsEditsRemovesAndRefusesWhatCannotBeStored() {
        pw::test::UiFixture f;
        auto& w = f.start();
        using platform::TWatchedBrowser;
        WithDialog(w, [&](TfrmSettings* d) {
            d->ShowPage(TfrmSettings::Browsers);
            auto* page = d->findChild<app::TSettingsBrowsersPage*>();
            auto* view = Child<QTreeWidget>(d, "lstvwBrowsers");
            QCOMPARE(view->topLevelItemCount(), 3);
            // Suffixes are shown in quotation marks, which makes their leading blanks visible.
            QCOMPARE(view->topLevelItem(1)->text(4), QString::fromUtf8("\" \u2014 Mozilla Firefox\""));
            // How the running program sees each: the sim desktop runs none of them.
            QCOMPARE(view->topLevelItem(0)->text(1), QString("not running"));

            // The first OK is refused (no class), the second stores the browser.
            int refusals = 0;
            pw::test::OnNextModal<app::TfrmWatchedBrowser>([&](app::TfrmWatchedBrowser* b) {
                QCOMPARE(b->windowTitle(), QString("Add browser"));
                Type(Child<QLineEdit>(b, "edtName"), "Mine");
                Type(Child<QLineEdit>(b, "edtSuffix"), " - Mine");
                Type(Child<QLineEdit>(b, "edtCommand"), "mine");
                // Neither class nor instance has been filled in, so this accept must leave the
                // dialog open with a warning. The number of boxes is noted here, before the second
                // attempt with a class succeeds.
                b->accept();
                QVERIFY(b->isVisible());
                refusals = static_cast<int>(f.boxes().size());
                Type(Child<QLineEdit>(b, "edtClass"), "MineClass");
                QTest::keyClick(Child<QLineEdit>(b, "edtClass"), Qt::Key_Return);
            });
            Click(Child<QPushButton>(d, "btnAdd"));
            QCOMPARE(refusals, 1);
            QCOMPARE(f.boxes().back(), std::string("Warning|The browser needs a window class or instance."));
            // A reference to the working copy, so the later checks see the edits and the removal
            // without asking for it again.
            const auto& copy = d->WorkingCopy().WatchedBrowsers();
            QCOMPARE(copy.size(), std::size_t(4));
            // The members are name, instance, class, suffix and command; the instance may stay
            // empty because a class is given.
            QVERIFY(copy.back() == (TWatchedBrowser{"Mine", "", "MineClass", " - Mine", "mine"}));
            QCOMPARE(view->currentItem(), view->topLevelItem(3));

            // Edit keeps the suffix's blanks; Remove takes the selected row.
            view->setCurrentItem(view->topLevelItem(0));
            pw::test::OnNextModal<app::TfrmWatchedBrowser>([&](app::TfrmWatchedBrowser* b) {
                QCOMPARE(Child<QLineEdit>(b, "edtInstance")->text(), QString("chromium"));
                Type(Child<QLineEdit>(b, "edtCommand"), "/usr/bin/chromium");
                b->accept();
            });
            page->btnEditClick();
            // Only the command was typed over. The suffix must come through the dialog with its
            // leading blank, or it would no longer match the end of a window title in the same
            // way.
            QCOMPARE(copy.front().Command, std::string("/usr/bin/chromium"));
            QCOMPARE(copy.front().Suffix, std::string(" - Chromium"));
            view->setCurrentItem(view->topLevelItem(1));
            Click(Child<QPushButton>(d, "btnRemove"));
            QCOMPARE(copy.size(), std::size_t(3));
            // After row 1 is removed, the browser that was in row 2 moves up to index 1.
            QCOMPARE(copy[1].Name, std::string("Firefox"));
            QVERIFY(d->Modified());
            d->done(QDialog::Accepted);
        });
        const auto& live = w.Settings()->WatchedBrowsers();
        QCOMPARE(live.size(), std::size_t(3));
        QCOMPARE(live.back().Name, std::string("Mine"));
        // Entries are numbered from 1 in the file and their members parted by "|". The empty
        // instance shows as "||", and the blank before the suffix is written out too.
        QVERIFY(ReadFile(w.Settings()->FileName()).find("Browser3=Mine||MineClass| - Mine|mine") != std::string::npos);

        // Default puts the three browsers back.
        WithDialog(w, [&](TfrmSettings* d) {
            d->ShowPage(TfrmSettings::Browsers);
            Click(Child<QPushButton>(d, "btnDefaultBrowsers"));
            // Checked in the working copy; the dialog is cancelled afterwards, so the live list
            // keeps the changed browsers.
            QVERIFY(d->WorkingCopy().WatchedBrowsers() == platform::DefaultWatchedBrowsers());
        });
    }

    void proxyDialogFollowsItsTypeRule() {
        pw::test::UiFixture f;
        auto& w = f.start();
        // A settings object of its own with its own file, so storing from this dialog cannot touch
        // the program's settings.
        TSettings s(f.dataFolder() + "proxy.ini", f.programFolder(), *f.platform->registry);
        s.SetProxyHost("socks.example");
        s.SetProxyUser("alice");
        s.SetProxyPass("secret");
        app::TfrmProxy d(s, &w);
        // Its own title: it opens over the settings dialog and must not be taken for it.
        QCOMPARE(d.windowTitle(), QString("Popwarden - [Proxy settings]"));
        auto* type = Child<QComboBox>(&d, "cmbxProxyType");
        struct Case {
            int type;
            bool location, login;
        };
        // Type 0 uses no proxy field, type 1 host and port, and type 2 the login as well.
        for (const Case c : {Case{0, false, false}, Case{1, true, false}, Case{2, true, true}}) {
            type->setCurrentIndex(c.type);
            for (const char* e : {"edtHost", "edtPort"}) {
                QCOMPARE(Child<QLineEdit>(&d, e)->isEnabled(), c.location);
                // Host and port are made read-only as well as disabled, so both properties have to
                // follow the type.
                QCOMPARE(Child<QLineEdit>(&d, e)->isReadOnly(), !c.location);
            }
            for (const char* e : {"edtUsername", "edtPassword"})
                QCOMPARE(Child<QLineEdit>(&d, e)->isEnabled(), c.login);
        }
        QCOMPARE(Child<QLineEdit>(&d, "edtPassword")->echoMode(), QLineEdit::Password);
        auto* port = Child<QLineEdit>(&d, "edtPort");
        QCOMPARE(port->text(), QString("1080"));
        // An emptied port shows "0" at once, unlike the port on the Server page, which waits for
        // UpdateActions.
        Type(port, "");
        QCOMPARE(port->text(), QString("0"));
        // Of these seven characters 1234 remains: the letter is dropped, the leading zero goes,
        // and the last digit finds no room.
        Type(port, "0x12345");
        QCOMPARE(port->text(), QString("1234"));
        // No proxy keeps the other values and stores them with type 0.
        type->setCurrentIndex(0);
        // Store takes the fields even while they are disabled, so choosing "no proxy" does not
        // lose the host, port and login entered before.
        d.Store();
        QCOMPARE(int(s.ProxyType()), 0);
        QCOMPARE(s.ProxyHost(), std::string("socks.example"));
        QCOMPARE(s.ProxyPort(), 1234);
        QCOMPARE(s.ProxyPass(), std::string("secret"));
    }

    // The server test of the dialog through a SOCKS5 proxy with a login: the log shows the
    // steps and the proxy, never the password.
    void serverTestGoesThroughTheProxy() {
        // The proxy is a separate program. Its absence fails the test instead of skipping it, so a
        // gap in the setup is noticed.
        if (!pw::test::SocksServer::Available(pw::test::SocksServer::Kind::Microsocks))
            QFAIL("microsocks missing: run scripts/deps");
        pw::test::UiFixture f;
        const std::string db = (f.dir.path() / "server.db").string();
        // The message is put into the database before the server starts on it; it is the text the
        // success box must show at the end.
        QVERIFY(pw::test::RunServerAdmin(db, {"set-message", "Hi from the server"}));
        pw::test::ServerProcess server(db);
        pw::test::SocksServer socks(pw::test::SocksServer::Kind::Microsocks, "bob", "pa55word");
        auto& w = f.start();
        // Keeps the automatic check from making a request of its own beside the one under test.
        w.Settings()->SetAutoUpdateCheck(false);
        WithDialog(w, [&](TfrmSettings* d) {
            // The values go into the working copy: the server test must use what the dialog holds,
            // not what has been applied.
            TSettings& s = d->WorkingCopy();
            s.SetServerIP("127.0.0.1");
            s.SetServerPort(server.Port());
            s.SetProxyType(2);
            s.SetProxyHost("127.0.0.1");
            s.SetProxyPort(socks.Port());
            s.SetProxyUser("bob");
            s.SetProxyPass("pa55word");
            d->ShowPage(TfrmSettings::Server);
            Click(Child<QPushButton>(d, "btnTestServer"));
            // The log is read straight after the click, because the button's handler returns when
            // the server test is over.
            const QString log = Child<QPlainTextEdit>(d, "mServerMSG")->toPlainText();
            QVERIFY2(log.contains("Using proxy ( 127.0.0.1:" + QString::number(socks.Port()) + ")..."),
                     qPrintable(log));
            QVERIFY2(log.contains("Response from server! The server wants to tell you the following:"),
                     qPrintable(log));
            QVERIFY(!log.contains("pa55word"));
            QVERIFY(Child<QPushButton>(d, "btnTestServer")->isEnabled());
            // The log text alone could be wrong about the route; the proxy's own record proves
            // that the connection to the server went through it.
            QVERIFY(socks.LoggedConnectionTo(server.Port()));
        });
        // Takes the first box, as the changed settings bring up the Cancel question after it.
        QCOMPARE(f.boxes().front(),
                 std::string("Information|Connection succeeded!\r\rYour message:\rHi from the server"));
    }

    void aboutPageShowsStatisticsUptimeAndWaves() {
        pw::test::UiFixture f;
        auto& w = f.start();
        // In seconds this is 86400 + 3600 + 60 + 1 = 90061, and the clock counts milliseconds. It
        // is set before the dialog opens, so the page reads this value.
        f.desktop().setTickCount(90061000); // 1 day, 1 hour, 1 minute, 1 second
        w.Settings()->SetBlacklistsKills(5);
        w.Settings()->Save();
        WithDialog(w, [&](TfrmSettings* d) {
            QCOMPARE(Child<QLabel>(d, "lblStatBLKills")->text(),
                     QString("There were 5 windows killed which were on your blacklists..."));
            QCOMPARE(Child<QLabel>(d, "lblStatWindowsUptime")->text(),
                     QString("And windows has been up for 1 days, 1 hours, 1 minutes and 1 seconds..."));
            // No record stored: the record is the current uptime.
            QVERIFY(
                Child<QLabel>(d, "lblWinUptimeRecord")->text().startsWith("Windows uptime record: 1 days, 1 hours"));
            QVERIFY(Child<QLabel>(d, "lblVersion")->text().startsWith("Version "));
            auto& about = d->AboutPage();
            // The animation runs as soon as the dialog is open, with no page chosen by the test,
            // and stops when another page comes to the front.
            QVERIFY(about.tmrAnim().isActive());
            // The keys go to the page tree, not to the picture, so the dialog has to pass Ctrl
            // with an arrow on to the wave. Up acts on the first speed, Left on the second.
            QTest::keyClick(Child<QTreeWidget>(d, "trvwMain"), Qt::Key_Up, Qt::ControlModifier);
            QTest::keyClick(Child<QTreeWidget>(d, "trvwMain"), Qt::Key_Left, Qt::ControlModifier);
            QCOMPARE(about.Wave().Speed1(), 2);
            QCOMPARE(about.Wave().Speed2(), 9);
            d->ShowPage(TfrmSettings::General);
            QVERIFY(!about.tmrAnim().isActive());
        });
    }

    void colourWaveBands() {
        // The brightness grows by 17 a row, from 17 in row 0 to 255 in row 14, stays at 255 in row
        // 15 and falls by 17 a row to 34 in row 28.
        QCOMPARE(app::TColorWave::BandBrightness(0), 17);
        QCOMPARE(app::TColorWave::BandBrightness(14), 255);
        QCOMPARE(app::TColorWave::BandBrightness(15), 255);
        QCOMPARE(app::TColorWave::BandBrightness(28), 34);
        // 63 x sin(2 pi i / 100) + 62.5, rounded.
        QCOMPARE(app::TColorWave::BandTop(0, 150), 63);
        // At a quarter of the period the sine is 1: 63 + 62.5 = 125.5, rounded to 126. At three
        // quarters it is -1, and -0.5 rounds away from zero to -1, so a band can begin one row
        // above the picture.
        QCOMPARE(app::TColorWave::BandTop(25, 150), 126);
        QCOMPARE(app::TColorWave::BandTop(75, 150), -1);
        QCOMPARE(app::TColorWave::BandTop(10, 150), 100);
        app::TColorWave wave;
        // Far more presses than needed, to show that the speed stops at 100.
        for (int i = 0; i < 300; ++i)
            wave.Press(app::TColorWave::Key::Up);
        QCOMPARE(wave.Speed1(), 100);
        wave.Step();
        // The three phases stay 10 apart, which places the bands at different heights: tops at 63
        // for blue, 100 for green and 122 for red.
        QCOMPARE(wave.PhaseBlue(), 0);
        QCOMPARE(wave.PhaseGreen(), 10);
        QCOMPARE(wave.PhaseRed(), 20);
        QImage img(4, 150, QImage::Format_RGB32);
        img.fill(Qt::black);
        // A pixel that is almost black, in row 70 and so inside the blue band. Paint may colour
        // pure black pixels only, and this one must stay.
        img.setPixel(1, 70, qRgb(1, 2, 3));
        const QImage out = wave.Paint(img);
        QCOMPARE(out.pixel(1, 70), qRgb(1, 2, 3));   // not black: kept
        QCOMPARE(qBlue(out.pixel(0, 63)), 17);       // top row of the blue band
        QCOMPARE(out.pixel(0, 62) & 0xFFFFFF, 0u);   // above every band: black
        // Row 149 is row 27 of the red band, and three steps of 17 from the dark end give 51.
        QCOMPARE(out.pixel(0, 149), qRgb(51, 0, 0)); // red band (top 122), its row 27
    }

    // A settings file with values no control can show opens with sane values, never a crash.
    void oddSettingsFileOpensSanely() {
        pw::test::UiFixture f;
        std::filesystem::create_directories(f.dataFolder());
        // With both files there the program copies no defaults over them.
        std::filesystem::copy_file(f.programFolder() + "SmartEngine.ini", f.dataFolder() + "SmartEngine.ini");
        // Written before start(), so the program reads these values as its own settings file. They
        // mix numbers out of range, words where numbers belong, an overlong address and a number
        // too large for an int.
        std::ofstream(f.dataFolder() + "popwarden.ini")
            << "[Smart Engine]\r\nSmart sensitivity=900\r\nTime before disabling=-4\r\nSmart hint timeout=7777\r\n"
               "Smart Banner Min Factor=99999999999\r\n[Server]\r\nServer Port=eighty\r\nServer IP="
            << std::string(300, 'h')
            << "\r\n[General]\r\nBoss Key 1=77\r\nBoss Key 2=7\r\nSystem menu close=9\r\n[Colors]\r\n"
               "List background=-1\r\nList foreground normal=nonsense\r\n[Connection]\r\nProxy type=258\r\n"
               "Proxy port=123456\r\nProxy pass=12a\r\n";
        auto& w = f.start();
        WithDialog(w, [&](TfrmSettings* d) {
            d->UpdateActions();
            TSettings& s = d->WorkingCopy();
            // 900 is cut to the upper limit 150, which puts the bar at 150 - 150 = 0. In the same
            // way -4 seconds become 0 and 7777 become 99.
            QCOMPARE(Child<QSlider>(d, "trckbrSmart")->value(), 0);
            QCOMPARE(s.SmartSensitivity(), 150);
            QCOMPARE(s.TimeBeforeDisabling(), 0);
            QCOMPARE(s.SmartHintTimeout(), 99);
            // No entry of the combo stands for the stored key, so nothing is selected; index -1
            // must not be written back as a choice.
            QCOMPARE(Child<QComboBox>(d, "cmbxBK2")->currentIndex(), -1);
            QCOMPARE(s.BossKey2(), 7); // kept until a key is picked
            QCOMPARE(Child<QComboBox>(d, "cmbxBK1")->currentIndex(), -1);
            QCOMPARE(Child<QComboBox>(d, "cmbxCloseButton")->currentIndex(), -1);
            // A word instead of a number gives the default port.
            QCOMPARE(Child<QLineEdit>(d, "edtServerPort")->text(), QString("80"));
            QCOMPARE(Child<QComboBox>(d, "cmbxServerLoc")->currentText().size(),
                     app::TSettingsServerPage::kMaxServerLength);
            d->ShowPage(TfrmSettings::Server);
            pw::test::OnNextModal<app::TfrmProxy>([](app::TfrmProxy* p) {
                // 258 opens as type 2, which is 258 - 256, its low byte. The port beyond 65535
                // becomes 0 and the stored password that cannot be read gives an empty field.
                QCOMPARE(Child<QComboBox>(p, "cmbxProxyType")->currentIndex(), 2);
                QCOMPARE(Child<QLineEdit>(p, "edtPort")->text(), QString("0"));
                QCOMPARE(Child<QLineEdit>(p, "edtPassword")->text(), QString());
                p->reject();
            });
            Click(Child<QPushButton>(d, "btnProxy"));
            // Every page is brought up once and updated, since each fills its own controls and
            // could stumble over a different value.
            for (int page = 0; page < TfrmSettings::PageCount; ++page) {
                d->ShowPage(page);
                d->UpdateActions();
            }
        });
    }

    // Where the program cannot watch every key (Wayland), the General page says which commands
    // to bind in the desktop; with no key watcher at all the combo is not watched and greyed.
    void generalPageTellsWhatToBindWhereKeysAreNotWatched() {
        // comboWatched tells whether the key combination can be noticed at all; note tells whether
        // the user needs the hint. In the middle case both hold, as keys are seen in some programs
        // only.
        struct Case {
            platform::DesktopReach reach;
            bool note;
            bool comboWatched;
        } cases[] = {
            {platform::DesktopReach::Everything, false, true},
            {platform::DesktopReach::X11ProgramsOnly, true, true},
            {platform::DesktopReach::BridgedPagesOnly, true, false},
        };
        for (const Case& c : cases) {
            pw::test::UiFixture f;
            // The reach is set before start(), and each case has a fixture of its own, so nothing
            // carries over from the case before.
            f.platform->Reach = c.reach;
            auto& w = f.start();
            WithDialog(w, [&](TfrmSettings* d) {
                d->ShowPage(TfrmSettings::General);
                // Gives the event loop a moment to lay out the page before the label's visibility
                // is checked.
                QTest::qWait(50);
                auto* note = Child<QLabel>(d, "lblDesktopKeys");
                QCOMPARE(note->isVisible(), c.note);
                if (c.note) {
                    for (const char* command : {"popwarden --boss-key", "popwarden --smart-kill", "popwarden --smart-undo",
                                                "popwarden --smart-blacklist", "keyboard settings"})
                        QVERIFY2(note->text().contains(command), command);
                }
                auto* use = Child<QCheckBox>(d, "chckbxBossKey");
                // The box stays usable in all three cases, because the boss key command can still
                // be bound in the desktop where the combination is not watched.
                QVERIFY(use->isEnabled() && use->isChecked());
                QCOMPARE(Child<QComboBox>(d, "cmbxBK2")->isEnabled(), c.comboWatched);
                // "Use boss key" still switches the command; the combo stays greyed without a watcher.
                Click(use);
                d->UpdateActions();
                QVERIFY(!d->WorkingCopy().UseBossKey());
                // Switching the command off greys the combo everywhere. Switching it on again
                // brings the combo back only where keys are watched.
                QVERIFY(!Child<QComboBox>(d, "cmbxBK1")->isEnabled());
                Click(use);
                d->UpdateActions();
                QVERIFY(d->WorkingCopy().UseBossKey());
                QCOMPARE(Child<QComboBox>(d, "cmbxBK1")->isEnabled(), c.comboWatched);
            });
        }
    }

    // Every page as a user sees it, when asked for (run under Xvfb with a window manager).
    void screenshots() {
        // The variable names the folder for the pictures. Without it the test is skipped, so an
        // ordinary run writes no files.
        const QByteArray folder = qgetenv("PW_SCREENSHOTS");
        if (folder.isEmpty()) QSKIP("PW_SCREENSHOTS not set");
        pw::test::UiFixture f;
        auto& w = f.start();
        // Type 2 enables the login fields too, so the picture of the proxy dialog shows all of
        // them in use.
        w.Settings()->SetProxyType(2);
        WithDialog(w, [&](TfrmSettings* d) {
            for (int page = 0; page < TfrmSettings::PageCount; ++page) {
                d->ShowPage(page);
                // Leaves time for the page to be painted and for the window manager to place it
                // before the screen is grabbed.
                QTest::qWait(300);
                // Window 0 means the whole screen, so the picture also shows what lies around the
                // dialog. The page number goes into the name, as in settings-0.png.
                QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/settings-" + QByteArray::number(page) +
                                                                     ".png");
            }
            d->ShowPage(TfrmSettings::Server);
            pw::test::OnNextModal<app::TfrmProxy>([&](app::TfrmProxy* p) {
                QTest::qWait(300);
                QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/proxy.png");
                p->reject();
            });
            Click(Child<QPushButton>(d, "btnProxy"));
            d->ShowPage(TfrmSettings::Browsers);
            // The handler is set before the click on Edit, takes its picture while the browser
            // dialog is open and rejects it, so the list stays as it was.
            pw::test::OnNextModal<app::TfrmWatchedBrowser>([&](app::TfrmWatchedBrowser* b) {
                QTest::qWait(300);
                QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/browser.png");
                b->reject();
            });
            Click(Child<QPushButton>(d, "btnEdit"));
        });
        // The General page where no key is watched (Wayland alone).
        pw::test::UiFixture wayland;
        // A second program instance beside the first, as the reach has to be set before its start.
        wayland.platform->Reach = platform::DesktopReach::BridgedPagesOnly;
        auto& ww = wayland.start();
        WithDialog(ww, [&](TfrmSettings* d) {
            d->ShowPage(TfrmSettings::General);
            QTest::qWait(300);
            QGuiApplication::primaryScreen()->grabWindow(0).save(folder + "/settings-general-wayland.png");
        });
    }
};

// Provides the program's main for this class. The moc output follows because the Q_OBJECT class is
// defined in this .cpp file.
PW_UI_TEST_MAIN(SettingsDialogTest)
#include "settings_dialog_test.moc"
