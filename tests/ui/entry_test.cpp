// The program entry: hand-over to a running instance and the "-uninstall" run, against an
// instance played on the simulated bus.

#include "support/UiFixture.h"

#include "app/entry/Messages.h"
#include "app/entry/ProgramEntry.h"
#include "system/Win32Calls.h"

using namespace pw;
using app::EntryOutcome;

namespace {

// A first instance on the shared desktop: answers the presence and boss queries; the exit
// message ends it, except the first `ignoredExits` ones.
struct FirstInstance {
    // The handler captures this, so the object has to stay where it was built for as long as it is
    // registered.
    explicit FirstInstance(platform::Platform& p, bool boss = false, int ignoredExits = 0)
        : boss(boss), ignoredExits(ignoredExits) {
        reg = p.bus->listen(app::kMainWindowClass, [this](std::uint32_t m, std::uintptr_t, std::intptr_t) {
            received.push_back(m);
            if (m == app::wm::Presence) return app::kPresenceAnswer;
            // Inside the lambda the plain name would mean the constructor's parameter, which is
            // not captured, hence this->.
            if (m == app::wm::BossQuery) return std::intptr_t(this->boss ? 1 : 0);
            // The counter drops only on an exit message and is tested before the drop. With
            // ignoredExits = 1 the first exit sees 1 and is ignored, the second sees 0 and sets
            // gone.
            if (m == app::wm::Exit && this->ignoredExits-- <= 0) gone = true;
            return std::intptr_t(0);
        });
    }
    // The instance goes away once it has handled the exit message.
    void settle() {
        // The handler only sets the flag; the registration is released here, outside the call it
        // is serving. Calling this again later is harmless, as reset() on an empty pointer does
        // nothing.
        if (gone) reg.reset();
    }
    // Searches everything received so far, so it tells neither how often nor in what order a
    // message came.
    bool got(std::uint32_t m) const { return std::find(received.begin(), received.end(), m) != received.end(); }

    bool boss;
    int ignoredExits;
    bool gone = false;
    std::vector<std::uint32_t> received;
    // Declared last, so it is destroyed first, while the members the handler uses still exist.
    std::unique_ptr<platform::MessageBus::Registration> reg;
};

// Two platforms on one desktop: the played instance listens on the first, the entry code runs on
// the second. The message boxes are shared static state, so each new rig clears the record of
// shown ones.
struct EntryRig {
    EntryRig() : second(platform::sim::createSimPlatform(first.desktop().shared_from_this())) {
        app::MessageBoxes::setTestMode(true);
        app::MessageBoxes::clearShown();
    }
    // Takes the arguments without the program path, which is put in front as in argv. Without an
    // instance pointer nothing calls settle(), and an instance that handled its exit message would
    // stay registered.
    EntryOutcome run(std::vector<std::string> args, FirstInstance* instance = nullptr) {
        args.insert(args.begin(), "/opt/popwarden/popwarden");
        // The instance settles between the polls of the uninstall run.
        app::EntryClock clock{[this, instance] {
                                  if (instance) instance->settle();
                                  return second->system->tickCount();
                              },
                              [this](std::uint32_t ms) { second->system->sleep(ms); }};
        app::EntryServices s{*second->bus, *second->registry, clock, app::MessageBoxes::Instance()};
        return app::ProgramEntry(s, args);
    }
    // Must stay above second, whose creation in the constructor uses this fixture's desktop.
    pw::test::UiFixture first;
    std::unique_ptr<platform::Platform> second;
};

} // namespace

class EntryTest : public QObject {
    Q_OBJECT
  private slots:
    void noInstanceStartsOrEndsTheUninstallAtOnce() {
        EntryRig rig;
        QVERIFY(rig.run({}) == EntryOutcome::StartProgram);
        SetRunAtStartup(*rig.second->registry, true, kRunValueName, "\"/opt/popwarden/popwarden\"");
        // The upper-case switch is still recognised: the same rig without it gave StartProgram.
        QVERIFY(rig.run({"-UNINSTALL"}) == EntryOutcome::End);
        QVERIFY(app::MessageBoxes::shown().empty());
        // Nothing changed: the start-up entry is still there.
        QVERIFY(rig.second->registry->readValue(platform::RootKey::CurrentUser, kRunKey, kRunValueName));
    }

    void runningInstanceIsBroughtForward() {
        EntryRig rig;
        FirstInstance first(*rig.first.platform);
        QVERIFY(rig.run({"-minimize"}) == EntryOutcome::End);
        QVERIFY(first.got(app::wm::Restore));
        QVERIFY(!first.got(app::wm::ToggleBoss));
        QVERIFY(app::MessageBoxes::shown().empty());
    }

    void instanceInBossModeIsRestoredOnlyOnYes() {
        for (MsgResult answer : {MsgResult::Yes, MsgResult::No}) {
            EntryRig rig;
            FirstInstance first(*rig.first.platform, true);
            // Queued before the run, because the box is answered while run() is still executing.
            app::MessageBoxes::setNextAnswer(answer);
            QVERIFY(rig.run({}) == EntryOutcome::End);
            QCOMPARE(app::MessageBoxes::shown().size(), std::size_t(1));
            const auto& box = app::MessageBoxes::shown()[0];
            QCOMPARE(box.Caption, std::string("Confirmation"));
            QCOMPARE(box.Text, std::string("Popwarden is running on this computer, but it is in BOSS mode!\r\rWould "
                                           "you like to restore the already running Popwarden?"));
            QVERIFY(box.Buttons == MsgButtons::YesNo);
            QCOMPARE(first.got(app::wm::ToggleBoss), answer == MsgResult::Yes);
            QVERIFY(!first.got(app::wm::Restore));
        }
    }

    void instanceThatDoesNotAnswerCountsAsAbsent() {
        EntryRig rig;
        FirstInstance first(*rig.first.platform);
        // The instance stays registered and merely stops answering. The desktop is shared, so the
        // second platform meets the hung class too.
        rig.first.desktop().setBusClassHung(app::kMainWindowClass, true);
        QVERIFY(rig.run({}) == EntryOutcome::StartProgram);
    }

    void uninstallClosesTheInstance() {
        EntryRig rig;
        FirstInstance first(*rig.first.platform);
        SetRunAtStartup(*rig.second->registry, true, kRunValueName, "\"/opt/popwarden/popwarden\"");
        QVERIFY(rig.run({"-uninstall"}, &first) == EntryOutcome::End);
        QVERIFY(first.got(app::wm::Exit));
        QVERIFY(!rig.second->registry->readValue(platform::RootKey::CurrentUser, kRunKey, kRunValueName));
        QCOMPARE(app::MessageBoxes::shown().size(), std::size_t(1)); // no further message
        QCOMPARE(app::MessageBoxes::shown()[0].Caption, std::string("Information"));
    }

    void uninstallWarnsAboutAStubbornInstance() {
        for (MsgResult answer : {MsgResult::Cancel, MsgResult::Ok}) {
            EntryRig rig;
            // Deaf to the first exit message; the second, after OK, ends it.
            FirstInstance first(*rig.first.platform, false, 1);
            app::MessageBoxes::setNextAnswer(MsgResult::Ok); // "still running"
            app::MessageBoxes::setNextAnswer(answer);        // "could *NOT* be closed"
            // The run's clock reads and sleeps on this same simulated system, so the difference
            // measures the run's own waiting.
            const std::uint32_t before = rig.second->system->tickCount();
            QVERIFY(rig.run({"-uninstall"}, &first) == EntryOutcome::End);
            const auto& shown = app::MessageBoxes::shown();
            // Guards the indexing below: a failed QVERIFY leaves the test function.
            QVERIFY(shown.size() >= 2);
            QCOMPARE(shown[1].Caption, std::string("Warning"));
            QVERIFY(shown[1].Text.rfind("Popwarden could *NOT* be closed by the uninstaller!", 0) == 0);
            QVERIFY(shown[1].Buttons == MsgButtons::OkCancel);
            // The wait lasted the 5000 ms poll and the 500 ms pause.
            QVERIFY(rig.second->system->tickCount() - before >= 5500);
            // OK asks the instance to close again; Cancel leaves it running.
            QCOMPARE(shown.size(), std::size_t(answer == MsgResult::Ok ? 3 : 2));
            // With Cancel only one exit message arrives and uses up the ignored one; with OK a
            // second follows and sets gone.
            QCOMPARE(first.gone, answer == MsgResult::Ok);
        }
    }
};

PW_UI_TEST_MAIN(EntryTest)
#include "entry_test.moc"
