// Whole processes: two real popwarden programs on the simulated desktop, finding each other
// over the real Unix-socket bus, in a program folder of their own.

#include "support/UiFixture.h"

#include "app/entry/Messages.h"
#include "app/entry/ProgramEntry.h"
#include "platform/ProfileFile.h"
#include "platform/linux/bus/UnixMessageBus.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using namespace pw;

namespace {

// Starts the program as separate child processes and judges them from outside: by exit status, by
// the log each one writes, by the settings on disk and by replies over the bus. ProgramFolder
// gives a case its own copy of the program, its own socket folder and a bus client, so instances
// of different cases cannot meet. Cases that need a running instance call startFirst, which polls
// the bus, and then launch a second process, send a message or raise a signal. Logs are read as
// whole files and searched for fragments.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct ProgramFolder {
    ProgramFolder() {
        pw::test::CopyShippedFiles(dir.path());
        pw::test::NoTipsAtStartup(dir.path());
        fs::copy_file(PW_TEST_POPWARDEN_EXE, dir.path() / "popwarden");
        fs::create_directories(dir.path() / "run");
        // The XDG runtime directory must belong to its owner alone, mode 0700; replace also drops
        // the group and other bits that the umask left on the new folder.
        fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
        // The test's own bus looks in the same socket folder as the programs.
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString((dir.path() / "run").string()));
        // Built in the body, not in an initialiser, so that XDG_RUNTIME_DIR already names this
        // folder when the bus comes to life.
        bus = std::make_unique<platform::UnixMessageBus>();
    }

    // Copies the test's own environment and overwrites what would tie the child to the real
    // desktop. The answers variable is inserted even when empty, so a value inherited from the
    // shell cannot reach the child.
    QProcessEnvironment environment(const std::string& log, const std::string& answers = "") const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("POPWARDEN_PLATFORM", "sim");
        env.insert("POPWARDEN_BUS", "unix");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", QString::fromStdString((dir.path() / "run").string()));
        env.insert("POPWARDEN_TEST_LOG", QString::fromStdString(dir.file(log)));
        env.insert("POPWARDEN_TEST_ANSWERS", QString::fromStdString(answers));
        return env;
    }

    // The caller owns the process. QProcess's destructor kills a child that still runs, so a
    // failed check leaves none behind; declare the pointer after the ProgramFolder, as the cases
    // do, so that it goes first.
    std::unique_ptr<QProcess> start(const QStringList& args, const std::string& log, const std::string& answers = "") {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(environment(log, answers));
        p->setProgram(QString::fromStdString(dir.file("popwarden")));
        p->setArguments(args);
        // The child's error output appears in the test's own; its standard output stays captured.
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start();
        return p;
    }

    bool running() { return app::InstanceRunning(*bus, 1000); }

    // Starts the first instance and waits until it answers.
    std::unique_ptr<QProcess> startFirst() {
        auto p = start({}, "first.log");
        QElapsedTimer t;
        t.start();
        // Gives up after 15 seconds and returns the process all the same, without reporting a
        // failure; a case that depends on the answer can check running() itself.
        while (!running() && t.elapsed() < 15000)
            QTest::qWait(50);
        return p;
    }

    // A log that does not exist yet reads as an empty string, so polling may begin before the
    // program has created it.
    std::string log(const std::string& name) const { return ReadAll(dir.path() / name); }

    // Members are destroyed in reverse order: bus goes before the folder that holds its socket.
    pw::test::TempDir dir;
    std::unique_ptr<platform::UnixMessageBus> bus;
};

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

} // namespace

class ProcessTest : public QObject {
    Q_OBJECT
  private slots:
    void secondInstanceBringsTheFirstForwardAndEnds() {
        ProgramFolder pf;
        auto first = pf.startFirst();
        QVERIFY(pf.running());
        auto second = pf.start({}, "second.log");
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        // Polled, because the first instance is another process and may log the message only after
        // the second has ended.
        QTRY_VERIFY(Has(pf.log("first.log"), "MSG|WM_USER+1\n"));
        QVERIFY(pf.running());
        // The second never got as far as a window: no welcome of its own.
        QVERIFY(!Has(pf.log("second.log"), "BOX|"));

        first->terminate();
        QVERIFY(first->waitForFinished(10000));
    }

    void secondInstanceAsksFirstWhenTheFirstIsInBossMode() {
        // Each answer gets a new folder and a new first instance, so the boss mode left by one
        // round cannot affect the next.
        for (const std::string answer : {"yes", "no"}) {
            ProgramFolder pf;
            auto first = pf.startFirst();
            pf.bus->sendMessage(app::kMainWindowClass, app::wm::ToggleBoss);
            // The comparison is with a filled optional, so an empty result fails here just as a 0
            // would.
            QCOMPARE(pf.bus->sendMessage(app::kMainWindowClass, app::wm::BossQuery), std::optional<std::intptr_t>(1));

            auto second = pf.start({}, "second.log", answer);
            QVERIFY(second->waitForFinished(10000));
            QVERIFY(Has(pf.log("second.log"), "BOX|Confirmation|Popwarden is running on this computer, but it is in "
                                              "BOSS mode!"));
            // After "yes" the query gives 0, the first instance has left boss mode; after "no" it
            // still gives 1.
            QCOMPARE(pf.bus->sendMessage(app::kMainWindowClass, app::wm::BossQuery),
                     std::optional<std::intptr_t>(answer == "yes" ? 0 : 1));
            // Holds for both answers: even "yes" does not go through the WM_USER+1 message that an
            // ordinary second start sends.
            QVERIFY(!Has(pf.log("first.log"), "MSG|WM_USER+1\n"));
            first->terminate();
            QVERIFY(first->waitForFinished(10000));
        }
    }

    void uninstallWithoutAnInstanceEndsAtOnce() {
        ProgramFolder pf;
        auto p = pf.start({"-uninstall"}, "uninstall.log");
        QVERIFY(p->waitForFinished(10000));
        QCOMPARE(p->exitCode(), 0);
        // An empty log means that neither a box nor a message was recorded.
        QCOMPARE(pf.log("uninstall.log"), std::string());
        QVERIFY(!fs::exists(pf.dir.path() / "settings")); // changed nothing
    }

    void uninstallClosesTheRunningInstance() {
        ProgramFolder pf;
        auto first = pf.startFirst();
        QElapsedTimer t;
        t.start();
        auto un = pf.start({"-uninstall"}, "uninstall.log", "ok");
        QVERIFY(un->waitForFinished(15000));
        QCOMPARE(un->exitCode(), 0);
        // Only one second is allowed here, as the first instance should be closed or closing by
        // the time the uninstaller returns.
        QVERIFY(first->waitForFinished(1000));
        QCOMPARE(first->exitStatus(), QProcess::NormalExit);
        QCOMPARE(first->exitCode(), 0);
        // The clock started before the uninstaller was launched, so 8.5 seconds bound the whole
        // sequence, process start included.
        QVERIFY(t.elapsed() < 5500 + 3000);
        const std::string log = pf.log("uninstall.log");
        QVERIFY(Has(log, "BOX|Information|Popwarden is still running."));
        QVERIFY(!Has(log, "BOX|Warning"));
        QVERIFY(Has(pf.log("first.log"), "MSG|WM_USER+9\n"));
    }

    void terminationSignalClosesLikeCloseApplication() {
        // A new folder for each signal keeps the launch counter at "1" in every round.
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
            ProgramFolder pf;
            auto first = pf.startFirst();
            QVERIFY(pf.running());
            ::kill(pid_t(first->processId()), sig);
            QVERIFY(first->waitForFinished(10000));
            QCOMPARE(first->exitStatus(), QProcess::NormalExit);
            QCOMPARE(first->exitCode(), 0);
            // Read after the process has ended; the empty default makes a missing key or file
            // differ from "1".
            platform::ProfileFile ini((pf.dir.path() / "settings" / "tester" / "popwarden.ini").string());
            QCOMPARE(ini.readString("General", "Launches", ""), std::string("1"));
            QVERIFY(!pf.running());
            QVERIFY2(!fs::exists(pf.dir.path() / "settings" / "tester" / ".lock"), "no lock file is left behind");
        }
    }

    // A close that hangs (the main thread blocked, a library waiting on a thread at exit) must not
    // leave a process that no longer answers the signal: it ends anyway a few seconds later; and
    // once the application object is gone, the signal ends the program as it would by default.
    void terminationSignalEndsAProgramWhoseCloseHangs() {
        for (const char* mode : {"hung", "after"}) {
            QProcess p;
            p.start(PW_TEST_CLOSE_SIGNAL_HELPER, {mode});
            // The helper prints "ready" first; a signal sent before that could arrive while it is
            // still setting up.
            QVERIFY(p.waitForReadyRead(10000));
            QVERIFY(p.readAllStandardOutput().contains("ready"));
            ::kill(pid_t(p.processId()), SIGTERM);
            QVERIFY2(p.waitForFinished(30000), mode);
            // In "hung" the process ends itself with 128 + 15 = 143, which Qt reports as a normal
            // exit. In "after" the signal's default action kills it, which Qt reports as a crash
            // exit.
            if (std::string(mode) == "hung") {
                QCOMPARE(p.exitStatus(), QProcess::NormalExit);
                QCOMPARE(p.exitCode(), 128 + SIGTERM);
            } else {
                QCOMPARE(p.exitStatus(), QProcess::CrashExit);
            }
        }
    }

    // A killed process gives no chance to save: what changed must be on disk already.
    void changesReachTheDiskWithoutAnExit() {
        ProgramFolder pf;
        auto first = pf.startFirst();
        QVERIFY(pf.running());
        const auto ini = pf.dir.path() / "settings" / "tester" / "popwarden.ini";
        // Each poll builds a new ProfileFile, so a value written since the last look is found. The
        // program is still running here, so the count cannot come from a save at exit.
        QTRY_VERIFY_WITH_TIMEOUT(platform::ProfileFile(ini.string()).readString("General", "Launches", "") == "1",
                                 10000);
        ::kill(pid_t(first->processId()), SIGKILL);
        // SIGKILL cannot be caught, so no code of the program runs between the signal and the
        // second reading.
        QVERIFY(first->waitForFinished(10000));
        QCOMPARE(platform::ProfileFile(ini.string()).readString("General", "Launches", ""), std::string("1"));
    }

    // --help and --version answer without a display, start nothing and write nothing.
    void helpAndVersionAnswerAndEnd() {
        ProgramFolder pf;
        struct Case {
            const char* option;
            const char* says;
        } cases[] = {{"--help", "Usage: popwarden [-minimize] [-uninstall]"}, {"--version", "Popwarden 1.50"}};
        for (const Case& c : cases) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("DISPLAY");
            env.remove("POPWARDEN_PLATFORM");
            p.setProcessEnvironment(env);
            p.start(QString::fromStdString(pf.dir.file("popwarden")), {c.option});
            QVERIFY(p.waitForFinished(10000));
            QCOMPARE(p.exitCode(), 0);
            const QByteArray said = p.readAllStandardOutput();
            QVERIFY2(said.startsWith(c.says), c.option);
            // The keys' commands a Wayland desktop binds are listed.
            if (QByteArray(c.option) == "--help")
                for (const char* command : {"--boss-key", "--smart-kill", "--smart-undo", "--smart-blacklist"})
                    QVERIFY2(said.contains(command), command);
            // Standard error is a separate channel here, so a stray warning fails the case even
            // when the answer itself is right.
            QVERIFY(p.readAllStandardError().isEmpty());
            QVERIFY(!fs::exists(pf.dir.path() / "settings"));
        }
    }

    void noUsablePlatformEndsWithAMessage() {
        ProgramFolder pf;
        // The empty name leaves POPWARDEN_PLATFORM unset, so the program has to choose by itself;
        // the other two name a platform explicitly.
        for (const char* platformName : {"", "x11", "nonsense"}) {
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.remove("POPWARDEN_PLATFORM");
            if (*platformName) env.insert("POPWARDEN_PLATFORM", platformName);
            // Undoes the removal above: the child sees DISPLAY set but empty in all three rounds.
            env.insert("DISPLAY", "");
            p.setProcessEnvironment(env);
            p.start(QString::fromStdString(pf.dir.file("popwarden")), {});
            QVERIFY(p.waitForFinished(10000));
            // A normal exit with a nonzero code tells a reported refusal from a crash.
            QCOMPARE(p.exitStatus(), QProcess::NormalExit);
            QVERIFY(p.exitCode() != 0);
            QVERIFY(p.readAllStandardError().contains("Popwarden cannot start"));
        }
    }
};

PW_UI_TEST_MAIN(ProcessTest)
#include "process_test.moc"
