// ShowNotice: the way of showing chosen by the system's version and AlternativeHints, the
// sounds, the smart-kill time-out, the away queue and its viewer.

#include "support/UiFixture.h"

#include "app/notices/FormHint.h"
#include "app/mainwindow/FormMessages.h"
#include "app/notices/NoticeCenter.h"
#include "app/notices/SlidingNotice.h"
#include "app/notices/TrayIcon.h"
#include "base/DateTime.h"
#include "core/Settings.h"
#include "ui/DialogParts.h"
#include "ui/QtText.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include <filesystem>
#include <fstream>

using namespace pw;
using platform::sim::WindowsVersion;

namespace {

// Drives a real notice centre over a simulated Windows and reads back what a user would get: a
// balloon, a sliding notice, a hint window, a sound or a queued entry. NoticeRig fixes the system
// version, the alternative setting and the tray host when it is built; the away flag and the smart
// time-out are changed on the finished rig before ShowNotice is called. Results are read from the
// rig's own tray, sliding host and queue, and from the desktop's sound log. The viewer is tested
// without a rig, on entries in the form that the away queue holds.
enum class Way { None, Balloon, Sliding, HintWindow };

// A notice centre on real tray, sliding and hint widgets, with a simulated system.
struct NoticeRig {
    explicit NoticeRig(WindowsVersion version, bool alternative = false, bool trayHost = true) {
        f.desktop().setWindowsVersion(version);
        // The shipped sound under another spelling: it is found without regard to case.
        std::filesystem::remove(f.dir.path() / "Sounds" / "balloon.wav");
        // The temporary stream is destroyed at the end of the statement, so the file is written
        // and closed before the centre is built.
        std::ofstream(f.dir.path() / "Sounds" / "Balloon.WAV") << "RIFF";
        settings =
            std::make_unique<TSettings>(f.dataFolder() + "popwarden.ini", f.programFolder(), *f.platform->registry);
        settings->SetAlternativeHints(alternative);
        app::TNoticeCenter::Parts p;
        p.system = f.platform->system.get();
        p.windows = f.platform->windows.get();
        p.programFolder = f.programFolder();
        // This callback and the next hold the rig's address and read its members when called. A
        // test can therefore change away after construction, but the rig must not move while the
        // centre lives.
        p.settings = [this] { return settings.get(); };
        p.isAway = [this] { return away; };
        p.awayQueue = &queue;
        p.tray = &tray;
        p.sliding = &sliding;
        // Captured by value, because the constructor's parameter is gone by the time the centre
        // asks.
        p.balloonsAvailable = [trayHost] { return trayHost; };
        centre = std::make_unique<app::TNoticeCenter>(std::move(p));
        // Comes last so that nothing logged during the set-up can count as a sound in played().
        f.desktop().clearLogs();
    }

    // The first match wins, so a notice shown in two ways at once would be reported as the earlier
    // one in this order.
    Way shown() const {
        if (tray.LastBalloon()) return Way::Balloon;
        if (!sliding.Showing().empty()) return Way::Sliding;
        if (centre->HintWindow()) return Way::HintWindow;
        return Way::None;
    }
    bool played() { return !f.desktop().sounds().empty(); }

    // Declared first and so destroyed last: the settings and the centre use the simulated platform
    // that it owns.
    pw::test::UiFixture f;
    std::unique_ptr<TSettings> settings;
    bool away = false;
    std::vector<std::string> queue;
    app::TTrayIcon tray;
    app::TSlidingNoticeHost sliding;
    // Declared last and so destroyed first, while the queue, tray, sliding host and settings it
    // points to still exist.
    std::unique_ptr<app::TNoticeCenter> centre;
};

// The switch has no default, so a compiler that checks enum switches can report a Way added
// without a name. The final return covers values outside the enum.
const char* WayName(Way w) {
    switch (w) {
    case Way::None:
        return "none";
    case Way::Balloon:
        return "balloon";
    case Way::Sliding:
        return "sliding";
    case Way::HintWindow:
        return "hint window";
    }
    return "?";
}

} // namespace

class NoticesTest : public QObject {
    Q_OBJECT
  private slots:
    void wayAndSoundFollowTheSystem() {
        struct Case {
            WindowsVersion version;
            bool alternative;
            bool smart;
            Way way;
            bool sound;
        };
        // In these rows a smart notice is silent whatever way it is shown, and the alternative
        // setting turns a balloon into a sliding notice. Plain XP is silent too, yet XP with the
        // alternative setting sounds, since no system balloon is involved then.
        const Case cases[] = {
            {WindowsVersion::Win95, false, false, Way::HintWindow, true},
            {WindowsVersion::NT4, false, false, Way::HintWindow, true},
            {WindowsVersion::Win95, false, true, Way::HintWindow, false},
            {WindowsVersion::Win98, false, false, Way::Sliding, true},
            {WindowsVersion::Win98, true, false, Way::Sliding, true},
            {WindowsVersion::NT351, false, false, Way::Sliding, true},
            {WindowsVersion::WinME, false, false, Way::Balloon, true},
            {WindowsVersion::Win2000, false, false, Way::Balloon, true},
            {WindowsVersion::Win2000, false, true, Way::Balloon, false},
            {WindowsVersion::WinXP, false, false, Way::Balloon, false}, // XP sounds its own balloons
            {WindowsVersion::WinXP, true, false, Way::Sliding, true},
            {WindowsVersion::Win2000, true, true, Way::Sliding, false},
            {WindowsVersion::WinME, true, false, Way::Sliding, true},
        };
        for (const auto& c : cases) {
            // A new rig per row keeps a balloon or sound from one case from satisfying the next.
            NoticeRig rig(c.version, c.alternative);
            rig.centre->ShowNotice("Title", "Text", NoticeIcon::Information, c.smart);
            const auto msg = QString("version %1, alternative %2, smart %3")
                                 .arg(int(c.version))
                                 .arg(c.alternative)
                                 .arg(c.smart)
                                 .toStdString();
            QVERIFY2(rig.shown() == c.way, (msg + ": shown as " + WayName(rig.shown())).c_str());
            QVERIFY2(rig.played() == c.sound, msg.c_str());
            // The path must carry the spelling found on disk, as written by the rig, which shows
            // that the folder was searched without regard to case.
            if (c.sound) QVERIFY(rig.f.desktop().sounds()[0].find("Sounds/Balloon.WAV") != std::string::npos);
        }
    }

    void noSoundFileMeansSilence() {
        NoticeRig rig(WindowsVersion::Win2000);
        // A plain notice on Windows 2000 sounds in the table above, so the silence here comes from
        // the missing folder. It is removed after the centre is built, so the absence has to be
        // noticed when the notice is shown.
        std::filesystem::remove_all(rig.f.dir.path() / "Sounds");
        rig.centre->ShowNotice("T", "X", NoticeIcon::None, false);
        QVERIFY(rig.shown() == Way::Balloon);
        QVERIFY(!rig.played());
    }

    void balloonWithoutATrayHostBecomesASlidingNotice() {
        // The same version and settings give a balloon when a tray host is there. The last
        // argument alone forces the fallback, which keeps the 25 seconds of a plain notice.
        NoticeRig rig(WindowsVersion::WinXP, false, false);
        rig.centre->ShowNotice("Title", "Text", NoticeIcon::Warning, false);
        QVERIFY(rig.shown() == Way::Sliding);
        QCOMPARE(rig.sliding.Showing()[0]->Title(), std::string("Title"));
        QCOMPARE(rig.sliding.Showing()[0]->TimeoutSeconds(), 25);
    }

    void balloonTextsAreCutToTheirLimits() {
        NoticeRig rig(WindowsVersion::WinXP);
        rig.centre->ShowNotice(std::string(100, 'T'), std::string(300, 'x'), NoticeIcon::Error, false);
        const auto* b = rig.tray.LastBalloon();
        QVERIFY(b);
        QCOMPARE(b->Title.size(), std::size_t(63));
        QCOMPARE(b->Text.size(), std::size_t(255));
        QCOMPARE(b->Icon, 3);
        QCOMPARE(b->TimeoutSeconds, 25);
        // A multi-byte character at the limit is dropped whole, not split.
        QCOMPARE(app::CutText(std::string(62, 'a') + "\xC3\xA9", 63), std::string(62, 'a'));
    }

    void smartKillNoticeUsesItsOwnTimeout() {
        NoticeRig rig(WindowsVersion::WinXP);
        rig.settings->SetSmartHintTimeout(7);
        // Set before the notice is shown, because the start of a smart notice is taken from the
        // tick count at that moment.
        rig.f.desktop().setTickCount(123456);
        rig.centre->ShowNotice("Killed", "Undo with CTRL+SHIFT+BACKSPACE", NoticeIcon::Information, true);
        QCOMPARE(rig.tray.LastBalloon()->TimeoutSeconds, 7);
        QCOMPARE(rig.centre->SmartNoticeStart(), std::uint32_t(123456));
    }

    void smartKillNoticeWithTimeoutZeroIsDropped() {
        // Zero must win over being away as well: the notice is neither shown nor queued, and the
        // recorded start stays 0.
        for (bool away : {false, true}) {
            NoticeRig rig(WindowsVersion::Win98);
            rig.settings->SetSmartHintTimeout(0);
            rig.away = away;
            rig.centre->ShowNotice("Killed", "text", NoticeIcon::Information, true);
            QVERIFY(rig.shown() == Way::None);
            QVERIFY(rig.queue.empty());
            QCOMPARE(rig.centre->SmartNoticeStart(), std::uint32_t(0));
            QVERIFY(!rig.played());
        }
    }

    void hintWindowSitsAboveTheTaskbarAndIsReplaced() {
        NoticeRig rig(WindowsVersion::Win95);
        rig.f.desktop().setTaskbarRect(TRect{0, 738, 1024, 768});
        rig.centre->ShowNotice("First", "one line", NoticeIcon::Information, false);
        // QPointer becomes null when its window is destroyed. Checking it straight after the
        // second notice, with no event loop in between, means a deferred deletion would fail.
        QPointer<app::TfrmHint> first = rig.centre->HintWindow();
        QVERIFY(first);
        // The window is 316 by 70 and stays 5 pixels clear of the taskbar's top and the screen's
        // right edge: x = 1024 - 5 - 316 = 703, y = 738 - 5 - 70 = 663.
        QCOMPARE(first->pos(), QPoint(1024 - 5 - 316, 738 - 5 - 70));
        // Counted in milliseconds here, unlike the seconds of balloons and sliding notices.
        QCOMPARE(first->Timeout(), 25000);

        // A lone carriage return separates lines, so two of them make the three lines counted
        // below.
        rig.centre->ShowNotice("Second", "line 1\rline 2\rline 3", NoticeIcon::Warning, false);
        QVERIFY(first.isNull()); // released at once
        auto* second = rig.centre->HintWindow();
        QCOMPARE(second->Title(), std::string("Second"));
        QCOMPARE(second->LineCount(), 3);
        QVERIFY(second->height() > 70);     // grew by its extra lines
        QVERIFY(!second->mask().isEmpty()); // rounded corners
        // The click goes to the title label rather than the window itself, so a click that lands
        // on a child must close the notice too.
        QTest::mouseClick(second->findChild<QLabel*>("lblTitle"), Qt::LeftButton);
        QVERIFY(!second->isVisible());
    }

    void slidingNoticesCascade() {
        NoticeRig rig(WindowsVersion::Win98);
        rig.centre->ShowNotice("One", "a", NoticeIcon::None, false);
        rig.centre->ShowNotice("Two", "b", NoticeIcon::None, false);
        auto showing = rig.sliding.Showing();
        QCOMPARE(showing.size(), std::size_t(2));
        // Screen y grows downwards, so the newer notice must rest at least one minimum height
        // above the older one.
        QVERIFY(showing[1]->TargetY() <= showing[0]->TargetY() - app::TSlidingNoticeHost::kHeight);
        // The notice slides into place, so its position is awaited while its target is known at
        // once.
        QTRY_COMPARE(showing[0]->y(), showing[0]->TargetY());
    }

    void slidingNoticesAreSizedToTheirTextAndClose() {
        std::string longText;
        // 400 times 6 characters gives 2400, more than the largest notice can hold. The string
        // must stay unchanged afterwards, as the last case points into it.
        for (int i = 0; i < 400; ++i)
            longText += "words ";
        struct Case {
            const char* title;
            const char* text;
            bool cut; // longer than the largest notice
        };
        const Case cases[] = {
            {"One", "a", false},
            {"Failed to load the key hook module!",
             "Popwarden could not load the key hook module, this means that the BOSS key will *NOT* work and you can "
             "never be marked as 'away'!",
             false},
            {"CTRL+SHIFT+BACKSPACE",
             "The smart engine has killed a pop-up. If this was a pop-up you didn't want to be killed, press "
             "CTRL+SHIFT+BACKSPACE to restore it!\n\rYou could also hold CTRL while the window is about to be "
             "opened. Then Popwarden will not check the window at all.",
             false},
            {"Long", longText.c_str(), true},
        };
        const QFont font = app::ProgramFont();
        for (const Case& c : cases) {
            NoticeRig rig(WindowsVersion::Win98);
            rig.centre->ShowNotice(c.title, c.text, NoticeIcon::None, false);
            auto showing = rig.sliding.Showing();
            QCOMPARE(showing.size(), std::size_t(1));
            app::TSlidingNotice* n = showing[0];
            QVERIFY(n->width() >= app::TSlidingNoticeHost::kWidth && n->width() <= app::TSlidingNoticeHost::kMaxWidth);
            QVERIFY(n->height() >= app::TSlidingNoticeHost::kHeight &&
                    n->height() <= app::TSlidingNoticeHost::kMaxHeight);
            const QRect textRect = app::TSlidingNotice::TextRect(n->size(), c.title);
            // Measures the wrapped text at the real text width in a rectangle far taller than
            // needed, so the result is the full height and not one limited by the notice.
            const int needed = QFontMetrics(font)
                                   .boundingRect(QRect(0, 0, textRect.width(), 100000),
                                                 int(Qt::AlignLeft | Qt::TextWordWrap), app::DisplayText(c.text))
                                   .height();
            // Checks both directions: a short text must fit completely, and the long one must
            // really overflow, or its case would prove nothing.
            QCOMPARE(needed > textRect.height(), c.cut);
            if (c.cut) QCOMPARE(n->height(), app::TSlidingNoticeHost::kMaxHeight);
            auto* close = n->findChild<QToolButton*>("btnClose");
            QVERIFY(close);
            QVERIFY(n->rect().contains(close->geometry()));
            // Waits until the notice has finished sliding in, so that it is closed from its
            // resting place.
            QTRY_COMPARE(n->y(), n->TargetY());
            close->click();
            // Awaited, since the notice may leave the list some time after the click.
            QTRY_VERIFY(rig.sliding.Showing().empty());
        }
    }

    void awayNoticesAreQueuedWithTheirDate() {
        NoticeRig rig(WindowsVersion::WinXP);
        rig.away = true;
        rig.f.desktop().setNow(EncodeDate(2004, 6, 15) + EncodeTime(9, 5, 3, 0));
        rig.centre->ShowNotice("Title one", "Text one", NoticeIcon::Warning, false);
        // Must not be zero, or the smart notice would be dropped before it reached the queue.
        rig.settings->SetSmartHintTimeout(5);
        rig.centre->ShowNotice("Killed", "line a\r\nline b", NoticeIcon::Information, true);
        QVERIFY(rig.shown() == Way::None);
        QVERIFY(!rig.played());
        QCOMPARE(rig.queue.size(), std::size_t(2));
        // An entry is the dated heading, two bars, the title, one bar and the text. Line breaks
        // inside the text stay as they are, as the second entry shows.
        QCOMPARE(rig.queue[0], std::string("Popwarden message dating from 15 June 2004, 09:05:03||Title one|Text one"));
        QVERIFY(rig.queue[1].find("||Killed|line a\r\nline b") != std::string::npos);
    }

    void viewerShowsOneEntryAtATime() {
        // Gives the enabled state of first, previous, next and last as four digits: "0011" means
        // that one can only go forward, as on the first of several entries.
        auto buttons = [](app::TfrmMessages& v) {
            std::string s;
            for (const char* name : {"btnFirst", "btnPrevious", "btnNext", "btnLast"})
                s += v.findChild<QPushButton*>(name)->isEnabled() ? '1' : '0';
            return s;
        };
        {
            app::TfrmMessages viewer({"Popwarden message dating from 15 June 2004, 09:05:03||Title|Text"});
            viewer.show();
            QCOMPARE(buttons(viewer), std::string("0000"));
            // The double bar becomes an empty line and the single bar a line break.
            QCOMPARE(viewer.findChild<QPlainTextEdit*>("mText")->toPlainText(),
                     QString("Popwarden message dating from 15 June 2004, 09:05:03\n\nTitle\nText"));
            QCOMPARE(viewer.findChild<QLabel*>("lblMessage")->text(), QString("Currently viewing message 1 of 1"));
            QCOMPARE(viewer.windowTitle(), QString("Popwarden [Messages while you were away]"));
        }
        app::TfrmMessages viewer({"a||1|x", "b||2|y", "c||3|z"});
        viewer.show();
        struct Step {
            const char* button;
            int current;
            const char* enabled;
        };
        // The steps build on each other, with the index going 0, 1, 2, 1, 0. The null button
        // checks the state on opening, before any click.
        const Step steps[] = {{nullptr, 0, "0011"},
                              {"btnNext", 1, "1111"},
                              {"btnLast", 2, "1100"},
                              {"btnPrevious", 1, "1111"},
                              {"btnFirst", 0, "0011"}};
        for (const auto& s : steps) {
            if (s.button) viewer.findChild<QPushButton*>(s.button)->click();
            QCOMPARE(viewer.Current(), s.current);
            QCOMPARE(buttons(viewer), std::string(s.enabled));
        }
        // The label counts from 1 while Current() counts from 0, so being back at index 0 reads as
        // message 1.
        QCOMPARE(viewer.findChild<QLabel*>("lblMessage")->text(), QString("Currently viewing message 1 of 3"));
    }
};

PW_UI_TEST_MAIN(NoticesTest)
#include "notices_test.moc"
