// What a user sees of the main window: selected rows stand out in every view, the open-windows
// view is grey only while the killer is off, long status texts never widen the window, every
// command appears once, and the columns fit the window's default size.

#include "support/UiFixture.h"

#include "app/entry/Messages.h"
#include "app/mainwindow/MainScan.h"
#include "app/mainwindow/OutlookBar.h"
#include "core/Settings.h"
#include "core/Trash.h"
#include "dialogs/FormModify.h"
#include "ui/DialogParts.h"
#include "ui/QtText.h"

#include <QAction>
#include <QDialog>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolButton>
#include <QTreeWidget>

using namespace pw;
using pw::test::kIESuffix;
using pw::test::ShowPage;
using pw::test::StartRunning;
using pw::test::UiFixture;

namespace {

int Distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The colour drawn in the middle of the row's right end, where no text is.
QColor RowColour(QTreeWidget* v, QTreeWidgetItem* row) {
    const QImage img = v->viewport()->grab().toImage();
    const QRect r = v->visualItemRect(row);
    return img.pixelColor(std::min(img.width(), r.right()) - 4, r.center().y());
}

// The colour of the view where no row is.
QColor EmptyColour(QTreeWidget* v) {
    const QImage img = v->viewport()->grab().toImage();
    return img.pixelColor(img.width() / 2, img.height() - 4);
}

} // namespace

class MainWindowLookTest : public QObject {
    Q_OBJECT
  private slots:
    void selectedRowsStandOutInEveryView() {
        UiFixture f;
        auto& w = StartRunning(f);
        f.desktop().addIEWindow({.caption = std::string("News") + kIESuffix, .url = "http://news/"});
        f.desktop().addIEWindow({.caption = std::string("You are our lucky visitor") + kIESuffix, .url = "http://a/"});
        auto* open = w.findChild<QTreeWidget*>("lstvwOpen");
        QTRY_COMPARE(open->topLevelItemCount(), 1);
        QTRY_COMPARE(w.TrashItems()->Count(), 1);
        w.Settings()->SafeSmartCloseList = {"Casino..http://casino/"};
        app::TfrmModify modify(*w.Settings(), &w);
        modify.show();

        struct Case {
            int page; // -1: the safe-smart list manager
            QTreeWidget* view;
        };
        const Case cases[] = {
            {app::TMainScan::kOpenPage, open},
            {app::TMainScan::kTrashPage, w.findChild<QTreeWidget*>("lstvwTrash")},
            {1, w.findChild<QTreeWidget*>("lstvwCapBlack")},
            {-1, modify.findChild<QTreeWidget*>("lstvwItems")},
        };
        for (const Case& c : cases) {
            QVERIFY(c.view);
            const QString name = c.view->objectName();
            if (c.page >= 0) ShowPage(w, c.page);
            QTRY_VERIFY2(c.view->topLevelItemCount() >= 1, qPrintable(name));
            QTreeWidgetItem* row = c.view->topLevelItem(0);
            row->setSelected(true);
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
                // Qt draws with the group of the window's state; each group in turn stands in for it.
                QPalette pal = c.view->palette();
                for (auto role : {QPalette::Highlight, QPalette::HighlightedText, QPalette::Base, QPalette::Text})
                    pal.setColor(QPalette::Active, role, c.view->palette().color(group, role));
                c.view->setPalette(pal);
                const QColor drawn = RowColour(c.view, row);
                const QColor base = c.view->palette().color(QPalette::Active, QPalette::Base);
                const QColor highlight = c.view->palette().color(QPalette::Active, QPalette::Highlight);
                QVERIFY2(Distance(drawn, base) > 60, qPrintable(name + " " + drawn.name() + " on " + base.name()));
                QVERIFY2(Distance(drawn, highlight) < 40, qPrintable(name + " " + drawn.name()));
            }
        }
    }

    void openWindowsViewIsGreyOnlyWhileTheKillerIsOff() {
        UiFixture f;
        auto& w = StartRunning(f);
        auto* open = w.findChild<QTreeWidget*>("lstvwOpen");
        auto* enabled = w.findChild<QAction*>("actnPWEnabled");
        const QColor normal = EmptyColour(w.findChild<QTreeWidget*>("lstvwCapBlack"));
        const QColor grey = QApplication::palette().color(QPalette::Button);
        QVERIFY(Distance(normal, grey) > 20);

        QTRY_COMPARE(EmptyColour(open), normal);
        enabled->trigger();
        QVERIFY(!enabled->isChecked());
        QTRY_COMPARE(EmptyColour(open), grey);
        // A new layout (the settings applied) keeps it grey.
        w.HandleMessage(app::wm::ApplyLayout, 0, 0);
        QCOMPARE(EmptyColour(open), grey);
        enabled->trigger();
        QTRY_COMPARE(EmptyColour(open), normal);
    }

    void longStatusTextsAreCutNotWideningTheWindow() {
        UiFixture f;
        auto& w = StartRunning(f);
        const QSize before = w.size();
        QCOMPARE(before.width(), app::TfrmPopwardenMain::kClientWidth);
        const QString longText = QString("A long explanation of what this control does, ").repeated(8);
        QStatusTipEvent tip(longText);
        QApplication::sendEvent(&w, &tip);
        w.SetStatusText(1, app::FromQ(longText));
        QApplication::processEvents();
        QTest::qWait(50);
        QCOMPARE(w.size(), before);
        auto* panel0 = w.findChild<QLabel*>("stsbrPanel0");
        QCOMPARE(panel0->text(), longText); // the whole text is kept, only its drawing is cut
        QVERIFY(w.statusBar()->geometry().right() <= w.rect().right());
    }

    void excludeFromExclusionIsOneWorkingCommand() {
        UiFixture f;
        auto& w = StartRunning(f);
        f.desktop().addIEWindow({.caption = std::string("News") + kIESuffix, .url = "http://news/"});
        QMenu* extra = w.menuBar()->findChild<QMenu*>("mntmExtra");
        QList<QAction*> found;
        for (QAction* a : extra->actions())
            if (a->text() == "Exclude from exclusion") found << a;
        QCOMPARE(found.size(), 1);
        // Enabled once a browser window is open; the outlook bar's item follows the same action.
        QTRY_VERIFY(found[0]->isEnabled());
        QToolButton* item = w.OutlookBar().Item(3, 2);
        QVERIFY(item);
        QVERIFY(item->text().startsWith("Exclude"));
        QTRY_VERIFY(item->isEnabled());
    }

    void outlookItemsShowIconAndWholeOrMarkedCaptions() {
        UiFixture f;
        auto& w = StartRunning(f);
        int items = 0;
        for (int g = 0; g < 4; ++g) {
            w.OutlookBar().SelectItem(g, 0);
            QApplication::processEvents();
            for (int i = 0; QToolButton* b = w.OutlookBar().Item(g, i); ++i, ++items) {
                QVERIFY2(!b->icon().isNull(), qPrintable(b->text()));
                const QString caption = b->text();
                const QStringList lines = caption.split('\n');
                QVERIFY(lines.size() <= 2);
                const QFontMetrics fm(b->font());
                for (const QString& line : lines)
                    QVERIFY2(fm.horizontalAdvance(line) <= b->contentsRect().width() - 6, qPrintable(line));
                // A cut caption says so and shows the whole in its tooltip.
                QAction* a = w.findChild<QAction*>(b->objectName());
                QVERIFY2(a, qPrintable(b->objectName()));
                const QString full = QString(a->text()).remove('&');
                if (QString(caption).replace('\n', ' ') != full) {
                    QVERIFY2(caption.endsWith(QChar(0x2026)), qPrintable(caption));
                    QVERIFY2(b->toolTip().contains(full), qPrintable(b->toolTip()));
                }
            }
        }
        QCOMPARE(items, 13);
        // The long ones: wrapped, not cut.
        QCOMPARE(w.OutlookBar().Item(3, 0)->text().count('\n'), 1);
        QVERIFY(w.OutlookBar().Item(3, 0)->text().contains("Polls)"));
        QVERIFY(w.OutlookBar().Item(3, 2)->text().contains("exclusion"));
    }

    void columnsFitTheDefaultWindowSize() {
        UiFixture f;
        auto& w = StartRunning(f);
        for (int page : {app::TMainScan::kOpenPage, app::TMainScan::kTrashPage}) {
            ShowPage(w, page);
            auto* v = page == 0 ? w.findChild<QTreeWidget*>("lstvwOpen") : w.findChild<QTreeWidget*>("lstvwTrash");
            QApplication::processEvents();
            QHeaderView* h = v->header();
            int total = 0;
            for (int c = 0; c < h->count(); ++c) {
                total += h->sectionSize(c);
                QVERIFY2(h->sectionSize(c) >= h->sectionSizeHint(c),
                         qPrintable(v->objectName() + " column " + QString::number(c)));
            }
            QVERIFY2(total <= v->viewport()->width(), qPrintable(v->objectName()));
        }
    }

    // A large scale factor makes windows larger than the screen (the main window at twice the
    // size on 1280 x 800): they shrink to the free area, a fixed-size dialog too, and start
    // where their title bar and menu can be reached.
    void windowsLargerThanTheScreenFitIt() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QMainWindow main;
        main.resize(area.width() * 2, area.height() * 2);
        QDialog fixed;
        fixed.setFixedSize(area.width() + 100, area.height() + 200);
        QDialog small;
        small.resize(300, 200);
        for (QWidget* w : {static_cast<QWidget*>(&main), static_cast<QWidget*>(&fixed), static_cast<QWidget*>(&small)}) {
            const QSize before = w->size();
            app::FitOnScreen(w);
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
            const QRect frame = w->frameGeometry();
            QVERIFY2(area.contains(frame.topLeft()), qPrintable(QString("frame at %1,%2").arg(frame.x()).arg(frame.y())));
            QVERIFY(w->width() <= area.width() && w->height() <= area.height());
            if (before.width() <= area.width() / 2) QCOMPARE(w->size(), before); // one that fits keeps its size
            w->hide();
        }
    }
};

PW_UI_TEST_MAIN(MainWindowLookTest)
#include "main_window_look_test.moc"
