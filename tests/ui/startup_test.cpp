// Start-up of the main window: first run, default files, settings failures, the -minimize switch.

#include "support/UiFixture.h"

#include "base/SafeFile.h"
#include "core/BlexItems.h"
#include "core/IEList.h"
#include "core/Settings.h"
#include "core/SmartCheck.h"
#include "core/SmartEngine.h"
#include "platform/ProfileFile.h"

#include "app/notices/NoticeCenter.h"
#include "app/notices/SlidingNotice.h"
#include "app/notices/FormHint.h"
#include "app/mainwindow/MainScan.h"
#include "app/notices/TrayIcon.h"

#include <QLabel>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace pw;
using pw::test::UiFixture;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A key hook module that loads but cannot watch the keyboard.
void NoInit(std::uint64_t, void*) {}
void NoSettings(const char*) {}
void NoHook(std::uint64_t) {}
void NoUnhook() {}
int NoKeyboard(char* why, std::uint32_t size) {
    std::snprintf(why, size, "%s", "The display has no RECORD extension");
    return 0;
}

// Titles of the notices shown so far, however they were shown.
std::vector<std::string> NoticeTitles(app::TfrmPopwardenMain& w) {
    std::vector<std::string> titles;
    if (const auto* b = w.Tray().LastBalloon()) titles.push_back(b->Title);
    for (const auto* n : w.SlidingNotices().Showing())
        titles.push_back(n->Title());
    if (const auto* h = w.Notices().HintWindow()) titles.push_back(h->Title());
    return titles;
}

bool Contains(const std::vector<std::string>& v, const std::string& prefix) {
    for (const auto& s : v)
        if (s.rfind(prefix, 0) == 0) return true;
    return false;
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT
  private slots:
    void firstLaunchCopiesDefaultsAndWelcomes() {
        UiFixture f;
        auto& w = f.start();
        QCOMPARE(w.ExitMode(), 0);
        for (const char* name : {"popwarden.ini", "SmartEngine.ini"})
            QVERIFY2(fs::exists(f.dataFolder() + name), name);
        QCOMPARE(w.Settings()->Launches(), 1);
        QCOMPARE(w.windowTitle(), QString("Hbw Popwarden!"));

        // The shared objects start from the shipped seed: the four lists moved to their own
        // files, the point lists loaded, the browser list bound to the engine.
        QVERIFY(!fs::exists(f.dataFolder() + "BLEXLists.ini"));
        for (const char* name : {"BlackCaptions.ini", "BlackURLs.ini", "ExclCaptions.ini", "ExclURLs.ini"})
            QVERIFY2(fs::exists(f.dataFolder() + name), name);
        QVERIFY(w.Lists().CaptionBlacklist->Count() > 0);
        QVERIFY(w.Lists().URLBlacklist->Count() > 0);
        QVERIFY(w.Lists().CaptionExclusionlist->Count() > 0);
        QVERIFY(w.Lists().URLExclusionlist->Count() > 0);
        QCOMPARE(w.Lists().CaptionBlacklist->Items(0).Caption(), std::string("*You are our lucky visitor*"));
        QVERIFY(w.SmartEngine()->CaptionChecks().Count() > 0);
        QVERIFY(w.SmartEngine()->URLChecks().Count() > 0);
        QCOMPARE(w.IEList()->SmartEngine(), w.SmartEngine());
        QCOMPARE(w.IEList()->CaptionCheck(), std::string("Microsoft Internet Explorer"));
        QVERIFY(w.TrashItems() != nullptr);

        w.show();
        QTRY_VERIFY(w.FirstActivationDone());
        QVERIFY(Contains(UiFixture::boxes(), "Information|Hi! And welcome to Hbw Popwarden - v1.50\r\r"));
        // Every page was shown once and the first one is active again.
        QCOMPARE(w.findChild<QStackedWidget*>("pgcntrlMain")->currentIndex(), 0);

        // The count reaches the file with the save at the end.
        f.window.reset();
        platform::ProfileFile ini(f.dataFolder() + "popwarden.ini");
        QCOMPARE(ini.readString("General", "Launches", ""), std::string("1"));
    }

    // A module that watches no keyboard is named at start, and the user never counts as away
    // (typing could not tell otherwise).
    void aKeyHookThatWatchesNothingIsReported() {
        UiFixture f;
        f.desktop().setModule(f.programFolder() + "PW_KeyHook.so",
                              {{"Init", reinterpret_cast<void*>(&NoInit)},
                               {"SetSettings", reinterpret_cast<void*>(&NoSettings)},
                               {"DLLHook", reinterpret_cast<void*>(&NoHook)},
                               {"DLLUnhook", reinterpret_cast<void*>(&NoUnhook)},
                               {"KeyboardWatched", reinterpret_cast<void*>(&NoKeyboard)}});
        // Long past the five minutes without a key.
        f.desktop().setTickCount(3600000);
        auto& w = f.start();
        QVERIFY(Contains(NoticeTitles(w), "The key hook module watches no keyboard!"));
        QVERIFY(!Contains(NoticeTitles(w), "Failed to load the key hook module!"));
        QVERIFY(!w.Scan().Away().IsAway());
    }

    void secondLaunchHasNoWelcome() {
        UiFixture f;
        f.start();
        f.window.reset();
        app::MessageBoxes::clearShown();
        auto& w = f.start();
        QCOMPARE(w.Settings()->Launches(), 2);
        w.show();
        QTRY_VERIFY(w.FirstActivationDone());
        QVERIFY(!Contains(UiFixture::boxes(), "Information|Hi!"));
    }

    void missingSmartEngineFileBringsBackAllDefaults() {
        UiFixture f;
        fs::create_directories(f.dataFolder());
        std::ofstream(f.dataFolder() + "popwarden.ini") << "[General]\r\nLaunches=41\r\n";
        std::ofstream(f.dataFolder() + "BLEXLists.ini") << "stale";
        auto& w = f.start();
        // The settings file was overwritten by the default one, so the count starts again.
        QCOMPARE(w.Settings()->Launches(), 1);
        QCOMPARE(ReadAll(f.dataFolder() + "SmartEngine.ini"), ReadAll(f.programFolder() + "SmartEngine.ini"));
        // The list seed came too (and went on into the four list files).
        QVERIFY(!fs::exists(f.dataFolder() + "BLEXLists.ini"));
        QCOMPARE(w.Lists().CaptionBlacklist->Items(0).Caption(), std::string("*You are our lucky visitor*"));
    }

    void existingDataFolderIsLeftAlone() {
        // The count of starts stops at its top instead of wrapping to a negative number.
        for (const auto& [stored, expected] : {std::pair{"41", 42}, std::pair{"2147483647", 2147483647}}) {
            UiFixture f;
            fs::create_directories(f.dataFolder());
            std::ofstream(f.dataFolder() + "popwarden.ini") << "[General]\r\nLaunches=" << stored << "\r\n";
            std::ofstream(f.dataFolder() + "SmartEngine.ini") << "[General]\r\nVersion=2.0\r\n";
            auto& w = f.start();
            QCOMPARE(w.Settings()->Launches(), expected);
            QVERIFY(!fs::exists(f.dataFolder() + "BLEXLists.ini"));
        }
    }

    // A download once made the URL blacklist file larger than the program reads: no list loaded
    // and the first browser window crashed the program, at every start.
    void anOversizedListFileCostsItsOwnListAlone() {
        UiFixture f;
        fs::create_directories(f.dataFolder());
        std::ofstream(f.dataFolder() + "popwarden.ini") << "[General]\r\nLaunches=5\r\nShow tips on startup=0\r\n";
        std::ofstream(f.dataFolder() + "SmartEngine.ini") << "[General]\r\nVersion=2.0\r\n";
        auto list = [](const char* section, std::vector<std::string> items, std::size_t pad) {
            std::string text = std::string("[") + section + "]\r\nCount=" + std::to_string(items.size()) + "\r\n";
            for (std::size_t i = 0; i < items.size(); ++i) {
                const std::string n = std::to_string(i);
                text += "Caption " + n + "=" + items[i] + std::string(pad, '*') + "\r\nRegistred " + n +
                        "=2024-01-02\r\nDetections " + n + "=0\r\nEnabled " + n + "=1\r\nUploaded " + n + "=1\r\n";
            }
            return text;
        };
        std::vector<std::string> urls{"*popunder.example"};
        for (int i = 0; i < 8400; ++i)
            urls.push_back("*poisoned" + std::to_string(i) + ".example");
        std::ofstream(f.dataFolder() + "BlackCaptions.ini", std::ios::binary)
            << list("Caption Blacklist", {"Lucky visitor"}, 0);
        std::ofstream(f.dataFolder() + "BlackURLs.ini", std::ios::binary) << list("URL Blacklist", urls, 2000);
        std::ofstream(f.dataFolder() + "ExclCaptions.ini", std::ios::binary)
            << list("Caption Exclusionlist", {"Lucky visitor keeper"}, 0);
        std::ofstream(f.dataFolder() + "ExclURLs.ini", std::ios::binary) << list("URLs Exclusionlist", {"*mine*"}, 0);
        const std::string large = f.dataFolder() + "BlackURLs.ini";
        const std::string before = ReadAll(large);
        QVERIFY(before.size() > kMaxFileBytes);

        auto& w = pw::test::StartRunning(f);
        const auto boxes = f.boxes();
        QVERIFY(Contains(boxes, "Warning|Popwarden could not read all of \"" + large +
                                    "\" (the URL Blacklist): the file is larger than 16 MB. The other lists are "
                                    "loaded as usual."));
        QCOMPARE(w.Lists().CaptionBlacklist->Count(), 1);
        QCOMPARE(w.Lists().CaptionExclusionlist->Count(), 1);
        QCOMPARE(w.Lists().URLExclusionlist->Count(), 1);
        QVERIFY(w.Lists().URLBlacklist->Count() > 7000);

        // The scan goes on with all four lists, the one that was cut included.
        const Hwnd byCaption =
            f.desktop().addIEWindow({.caption = std::string("Lucky visitor") + pw::test::kIESuffix, .url = "http://a/"}).frame;
        const Hwnd byUrl = f.desktop()
                               .addIEWindow({.caption = std::string("Deals") + pw::test::kIESuffix,
                                             .url = "http://x.popunder.example" + std::string(2000, '*')})
                               .frame;
        QTRY_VERIFY_WITH_TIMEOUT(!f.desktop().exists(byCaption) && !f.desktop().exists(byUrl), 5000);
        f.window.reset();
        QVERIFY(ReadAll(large) == before);
    }

    void corruptSettingsFileStartsWithDefaults() {
        UiFixture f;
        fs::create_directories(f.dataFolder());
        std::string junk;
        for (int i = 0; i < 4096; ++i)
            junk += char((i * 131 + 7) % 256);
        std::ofstream(f.dataFolder() + "popwarden.ini", std::ios::binary) << junk;
        std::ofstream(f.dataFolder() + "SmartEngine.ini") << "[General]\r\nVersion=2.0\r\n";
        auto& w = f.start();
        QCOMPARE(w.ExitMode(), 0);
        QCOMPARE(w.Settings()->Launches(), 1);
        QVERIFY(w.Settings()->ShowClosingMessage());
    }

    // The program folder cannot hold the data folder: its "settings" entry is a file.
    void unwritableProgramFolderGivesTheFatalMessage() {
        UiFixture f;
        std::ofstream(f.programFolder() + "settings") << "not a folder";
        auto& w = f.start();
        QCOMPARE(w.ExitMode(), app::TfrmPopwardenMain::kExitFailedStart);
        QVERIFY(w.Settings() == nullptr);
        QVERIFY(Contains(UiFixture::boxes(), "Error|Popwarden could not access the medium it is installed to."));
        QVERIFY(Contains(UiFixture::boxes(),
                         std::string("Error|Popwarden could not access the medium it is installed to. Usually this "
                                     "means you have no read/write permission in the Popwarden directory. For more "
                                     "information contact your system administrator and ask him to let you gain "
                                     "full access to the Popwarden directory\r( ") +
                             f.programFolder() + " )...\r\rPopwarden cannot continue"));
        // Nothing after the settings step ran: no timers, no first activation.
        QVERIFY(!w.findChild<QTimer*>("tmrMain")->isActive());
        w.show();
        QTest::qWait(50);
        QVERIFY(!w.FirstActivationDone());
        f.window.reset(); // and it goes away without a crash
    }

    void programFolderBelowAFileGivesTheFatalMessage() {
        UiFixture f;
        std::ofstream(f.programFolder() + "plainfile") << "x";
        auto ctx = f.context();
        ctx.ProgramFolder = f.programFolder() + "plainfile/inner/";
        // Neither the program folder nor the user's folders can hold the data.
        ctx.Locations = DecideDataLocations(ctx.ProgramFolder, f.programFolder() + "plainfile/data",
                                            f.programFolder() + "plainfile/cache", f.programFolder());
        app::TfrmPopwardenMain w(ctx);
        QCOMPARE(w.ExitMode(), app::TfrmPopwardenMain::kExitFailedStart);
        QVERIFY(Contains(UiFixture::boxes(), "Error|Popwarden could not access the medium"));
    }

    // An installed program folder takes no files: the data goes to the user's data folder and
    // the program folder is left as it was.
    void readOnlyProgramFolderKeepsTheDataInTheUsersFolder() {
        UiFixture f;
        const std::string program = f.programFolder() + "missing-program-folder/";
        auto ctx = f.context();
        ctx.ProgramFolder = program;
        ctx.Locations = DecideDataLocations(program, f.programFolder() + "xdg-data", f.programFolder() + "xdg-cache",
                                            f.programFolder());
        QVERIFY(!ctx.Locations.Portable);
        app::TfrmPopwardenMain w(ctx);
        QCOMPARE(w.ExitMode(), 0);
        QVERIFY(std::filesystem::exists(f.programFolder() + "xdg-data/popwarden/popwarden.ini"));
        QVERIFY(!std::filesystem::exists(program));
    }

    void minimizeSwitchMatchesWholeArgumentsOnly() {
        struct Case {
            std::vector<std::string> args;
            bool minimized;
        };
        const Case cases[] = {{{}, false},
                              {{"-minimize"}, true},
                              {{"-MINIMIZE"}, true},
                              {{"-minimizeX"}, false},
                              {{"-nosplash", "-Minimize"}, true}};
        for (const auto& c : cases) {
            UiFixture f;
            auto& w = f.start(c.args);
            QCOMPARE(w.StartMinimized(), c.minimized);
            QVERIFY(w.Tray().IsVisible());
        }
    }

    void shellHasItsTimersPagesAndStatusBar() {
        UiFixture f;
        auto& w = f.start();
        struct TimerCase {
            const char* name;
            int interval;
            bool singleShot;
        };
        for (auto [name, interval, single] :
             {TimerCase{"tmrMain", 1000, false}, TimerCase{"tmrCheck", 5000, false},
              TimerCase{"tmrBeforeEnable", 100, true}, TimerCase{"tmrActivate", 200, true}}) {
            auto* t = w.findChild<QTimer*>(name);
            QVERIFY2(t, name);
            QCOMPARE(t->interval(), interval);
            QCOMPARE(t->isSingleShot(), single);
        }
        auto* pages = w.findChild<QStackedWidget*>("pgcntrlMain");
        QCOMPARE(pages->count(), 6);
        QCOMPARE(pages->widget(0)->windowTitle(), QString("Opened internet exploders"));
        // 100 ms after start-up the killer is switched on.
        auto* enabled = w.findChild<QAction*>("actnPWEnabled");
        QTRY_VERIFY(enabled->isChecked());
        QCOMPARE(w.Tray().Hint(), std::string("Hbw Popwarden!\r[up and running]"));

        w.resize(900, 600);
        w.show();
        auto* panel0 = w.findChild<QLabel*>("stsbrPanel0");
        QCOMPARE(w.findChild<QLabel*>("stsbrPanel1")->width(), 200);
        // Panel 0 takes what panel 1 leaves, less the bar's own spacing.
        QTRY_VERIFY(panel0->width() <= w.statusBar()->width() - 200 && panel0->width() > w.statusBar()->width() - 240);
        const QSize before = w.size();
        QTest::qWait(100);
        QCOMPARE(w.size(), before); // and the rule does not feed back into the window's size
    }
};

PW_UI_TEST_MAIN(StartupTest)
#include "startup_test.moc"
