// The autosave of the point lists: what changed reaches the file, an unchanged round leaves the
// file alone (a rewrite every round wears the disk and wakes it for nothing).

#include "support/UiFixture.h"

#include "app/mainwindow/AutoSave.h"
#include "core/SmartEngine.h"

#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <sys/stat.h>

using namespace pw;

namespace {

// The file's identity: an atomic save replaces it with a new one.
ino_t FileId(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

} // namespace

class AutoSaveTest : public QObject {
    Q_OBJECT
  private slots:
    void pointListsAreWrittenWhenTheyChangeAndOnlyThen() {
        struct Case {
            const char* name;
            std::function<void(TSmartEngine&)> change; // empty: nothing changes
            int captions, firstPoints;                 // what the file holds afterwards
        } cases[] = {
            {"nothing changed", {}, 2, 10},
            {"points edited in place", [](TSmartEngine& e) { e.CaptionChecks().Items(0).Points = 77; }, 2, 77},
            {"whole word edited in place", [](TSmartEngine& e) { e.CaptionChecks().Items(1).WholeWord = false; }, 2,
             10},
            {"item added", [](TSmartEngine& e) { e.CaptionChecks().Add("third", 5, true); }, 3, 10},
            {"URL item added", [](TSmartEngine& e) { e.URLChecks().Add("ads", 5, true); }, 2, 10},
            {"list emptied", [](TSmartEngine& e) { e.CaptionChecks().Clear(); }, 0, 0},
        };
        for (const Case& c : cases) {
            QTemporaryDir dir;
            const std::string file = dir.filePath("SmartEngine.ini").toStdString();
            TSmartEngine engine(file);
            engine.CaptionChecks().Add("first", 10, true);
            engine.CaptionChecks().Add("second", 20, true);
            app::TAutoSave save(nullptr, {{}, {}, [&engine] { return &engine; }});
            save.SaveChanges(); // the first round writes what is in memory
            const ino_t before = FileId(file);
            QVERIFY2(before != 0, c.name);

            if (c.change) c.change(engine);
            save.SaveChanges();
            QCOMPARE(FileId(file) == before, !c.change);

            TSmartEngine reread(file);
            QCOMPARE(reread.CaptionChecks().Count(), c.captions);
            if (c.captions > 0) QCOMPARE(reread.CaptionChecks().Items(0).Points, c.firstPoints);
            QCOMPARE(reread.URLChecks().Count(), engine.URLChecks().Count());
            if (c.captions > 1)
                QCOMPARE(reread.CaptionChecks().Items(1).WholeWord, engine.CaptionChecks().Items(1).WholeWord);
            // And the round after a save is quiet again.
            const ino_t saved = FileId(file);
            save.SaveChanges();
            QCOMPARE(FileId(file), saved);
        }
    }

    void nudgesShareTheRoundsAndTheTimerCoversTheirAbsence() {
        QTemporaryDir dir;
        const std::string file = dir.filePath("SmartEngine.ini").toStdString();
        TSmartEngine engine(file);
        engine.CaptionChecks().Add("first", 10, true);
        app::TAutoSave save(nullptr, {{}, {}, [&engine] { return &engine; }});
        save.Start();
        auto savedPoints = [&file] {
            TSmartEngine reread(file);
            return reread.CaptionChecks().Count() ? reread.CaptionChecks().Items(0).Points : -1;
        };

        // Too soon after the start: the nudge leaves it to a later round.
        engine.CaptionChecks().Items(0).Points = 11;
        save.Nudge();
        QCOMPARE(savedPoints(), -1);
        // Half the interval on, a nudge runs the round at once.
        QTest::qWait(app::TAutoSave::kIntervalMs / 2 + 50);
        save.Nudge();
        QCOMPARE(savedPoints(), 11);
        // Without nudges the timer saves on its own.
        engine.CaptionChecks().Items(0).Points = 12;
        QTRY_COMPARE_WITH_TIMEOUT(savedPoints(), 12, app::TAutoSave::kIntervalMs * 3);
        // Stopped, a nudge does nothing: the owner's last save is its own.
        save.Stop();
        engine.CaptionChecks().Items(0).Points = 13;
        QTest::qWait(app::TAutoSave::kIntervalMs / 2 + 50);
        save.Nudge();
        QCOMPARE(savedPoints(), 12);
    }
};

PW_UI_TEST_MAIN(AutoSaveTest)
#include "auto_save_test.moc"
