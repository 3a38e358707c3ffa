// Application-wide hint rules and the one handler for unhandled exceptions.

#include "support/UiFixture.h"

#include "ui/Hints.h"
#include "base/Exceptions.h"

#include <QAction>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>

#include <fstream>

using namespace pw;
using pw::test::UiFixture;

// Sends real Qt events to widgets and then reads what the user would see: the status panel, the
// tooltip, the message boxes and the exception log. The first and last tests start the main window
// through the fixture, while the tooltip test needs only a bare widget and an event filter of its
// own on the application. The exception test relies on the event loop to deliver each throw, then
// reads the shared record of boxes in the order they appeared.
class HintsTest : public QObject {
    Q_OBJECT
  private slots:
    void statusBarShowsTheLongPartOnly() {
        UiFixture f;
        auto& w = f.start();
        auto* panel = w.findChild<QLabel*>("stsbrPanel0");
        struct Case {
            const char* hint;
            const char* status;
        };
        const Case cases[] = {
            {"Close|Close the superb Hbw Popwarden :)", "Close the superb Hbw Popwarden :)"},
            {"Plain hint", "Plain hint"},
            {"long:A long explanation", ""},
            {"LONG:Capitals count too", ""},
            {"[REASON]", ""},
        };
        auto* a = new QAction("probe", &w);
        for (const auto& c : cases) {
            // The old text makes an expected empty panel prove that it was cleared and not just
            // left alone.
            panel->setText("old");
            app::SetHint(a, c.hint);
            a->showStatusText(&w);
            QCOMPARE(panel->text(), QString(c.status));
        }
    }

    void longHintsShowWithoutPrefixAndStay() {
        QWidget host;
        host.resize(200, 100);
        auto* b = new QPushButton("b", &host);
        app::SetHint(b, "long:Stays a while");
        std::optional<std::string> reason;
        // The lambda reads `reason` by reference, so assigning it later changes the filter's
        // answer without installing it again.
        app::THintFilter filter([&](QWidget*) { return reason; });
        qApp->installEventFilter(&filter);
        host.show();

        auto ask = [&](QWidget* target) {
            QHelpEvent e(QEvent::ToolTip, QPoint(5, 5), target->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(target, &e);
        };
        ask(b);
        QVERIFY(QToolTip::isVisible());
        QVERIFY(QToolTip::text().contains("Stays a while"));
        QVERIFY(!QToolTip::text().contains("long:"));
        QVERIFY(QToolTip::font().bold());

        // "[REASON]" shows what the provider gives, and nothing when it has nothing.
        app::SetHint(b, "[REASON]");
        reason = std::nullopt;
        ask(b);
        // Qt may hide a tooltip with a short delay, so this waits for it.
        QTRY_VERIFY(!QToolTip::isVisible());
        reason = "Caption: Offer\r\nPoints: 60";
        ask(b);
        QVERIFY(QToolTip::isVisible());
        QVERIFY(QToolTip::text().contains("Points: 60"));
        qApp->removeEventFilter(&filter);
        QToolTip::hideText();
    }

    void unhandledExceptionsAreShownAndLogged() {
        UiFixture f;
        app::SetExceptionLogContext(f.programFolder(), f.platform->system.get());
        // From a timer, as the scan tick would throw it.
        QTimer::singleShot(0, [] { throw EDetectIE(7); });
        // The timer fires only once the event loop runs, so this polls; a failed poll leaves the
        // test before index 0 is read.
        QTRY_COMPARE(app::MessageBoxes::shown().size(), std::size_t(1));
        QCOMPARE(UiFixture::boxes()[0], std::string("Error|List index out of bounds (7)"));
        std::ifstream in(f.programFolder() + "exceptions.log", std::ios::binary);
        std::string log((std::istreambuf_iterator<char>(in)), {});
        QCOMPARE(log, std::string("[15-06-2004][12:00:00] - Exception! -> Class: EDetectIE Message: List index out of "
                                  "bounds (7)\r\n"));

        // From an event handler.
        struct Thrower : QObject {
            bool event(QEvent*) override { throw std::runtime_error("bad event"); }
        } thrower;
        // Posting lets the event loop deliver the event, so the throw does not start from a call
        // in this function. Qt owns the posted event and deletes it.
        QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
        QTRY_COMPARE(app::MessageBoxes::shown().size(), std::size_t(2));
        QCOMPARE(UiFixture::boxes()[1], std::string("Error|bad event"));
        // The context was given a raw pointer to an object the fixture holds, so it is cleared
        // before `f` goes out of scope.
        app::SetExceptionLogContext("", nullptr);
    }
};

PW_UI_TEST_MAIN(HintsTest)
#include "hints_test.moc"
