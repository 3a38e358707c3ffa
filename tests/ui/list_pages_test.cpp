// The list pages of the main window: navigation, the four list views, adding, editing,
// enabling and deleting items, and the safe-smart list manager.

#include "support/UiFixture.h"

#include <functional>

#include "app/mainwindow/ListPages.h"
#include "app/mainwindow/OutlookBar.h"
#include "core/BlexItems.h"
#include "core/IEList.h"
#include "core/Settings.h"
#include "base/TextUtil.h"
#include "core/WindowInfo.h"
#include "dialogs/FormAddToBlex.h"
#include "dialogs/FormModify.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <fstream>
#include <sstream>

using namespace pw;
using pw::app::TfrmAddToBlex;
using pw::app::TListPages;
using pw::test::OnNextModal;
using pw::test::UiFixture;

namespace {

// Works the list pages through the actions, keys and clicks a user has, then checks the list in
// memory, the rows of its view, the message boxes and sometimes the file. A test builds a Started,
// usually fills a list from Seed items and selects a page and rows, queues the answers for the
// coming dialogs and triggers the action last. Rows are sorted while the lists keep their own
// order, so a row number and a list index can mean different items. Fill touches only the list, so
// tests select the page or refill the view before reading it.
struct Seed {
    const char* caption;
    int detections;
    bool enabled;
    bool uploaded;
};

// Replaces the whole content of the list. The dates rise by one day per item from 38000, so
// sorting by date gives the order in which the seeds were written.
TBLEXItems& Fill(TBLEXItems& list, std::initializer_list<Seed> items) {
    list.Clear();
    double day = 38000;
    for (const Seed& s : items)
        list.Add(s.caption, s.detections, day++, s.enabled, s.uploaded);
    return list;
}

// Types `text` into the entry dialog and presses OK; `shown` receives the dialog's title.
void AnswerEntry(const std::string& text, std::string* title = nullptr, std::string* offered = nullptr) {
    // The lambda runs later, inside the dialog's modal loop, so `text` is copied and the two
    // pointers must stay valid until then. The offered text is read before it is overwritten.
    OnNextModal<TfrmAddToBlex>([text, title, offered](TfrmAddToBlex* d) {
        if (title) *title = d->windowTitle().toStdString();
        if (offered) *offered = d->findChild<QLineEdit*>("edtCaption")->text().toStdString();
        d->findChild<QLineEdit*>("edtCaption")->setText(QString::fromStdString(text));
        d->findChild<QPushButton*>("btnOK")->click();
    });
}

// Reads one column from top to bottom as displayed, so the result depends on the current sort.
// Compare with `Captions`, which gives the list's own order.
std::vector<std::string> Rows(QTreeWidget* view, int column = 0) {
    std::vector<std::string> out;
    for (int i = 0; i < view->topLevelItemCount(); ++i)
        out.push_back(view->topLevelItem(i)->text(column).toStdString());
    return out;
}

std::vector<std::string> Captions(const TBLEXItems& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i)
        out.push_back(list.Items(i).Caption());
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A running, visible main window. The constructor waits until the first activation is done and
// then clears the message boxes, so that boxes from the start do not count in a test.
struct Started {
    UiFixture f;
    app::TfrmPopwardenMain* w = nullptr;
    Started() {
        w = &f.start();
        w->show();
        QTRY_VERIFY(w->FirstActivationDone());
        app::MessageBoxes::clearShown();
    }
    TListPages& pages() { return w->ListPages(); }
    TBLEXItems& capBlack() { return *w->Lists().CaptionBlacklist; }
    QTreeWidget* view(TListKind k) { return pages().View(k); }
    int page() { return w->findChild<QStackedWidget*>("pgcntrlMain")->currentIndex(); }
    QAction* action(const char* name) { return w->findChild<QAction*>(name); }
    // Actions get their enabled state from `UpdateActions`, so that runs first. A failed QVERIFY2
    // returns from this helper only: the action is then not triggered, and the calling test goes
    // on to its next line.
    void triggerEnabled(const char* name) {
        pages().UpdateActions();
        QVERIFY2(action(name)->isEnabled(), name);
        action(name)->trigger();
    }
};

} // namespace

class ListPagesTest : public QObject {
    Q_OBJECT
  private slots:
    void navigationByKeysOutlookBarAndClassicBar() {
        Started s;
        auto& w = *s.w;
        // The function keys are window shortcuts, which Qt delivers only to an active window.
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // What one key must bring about. `outlook` is the group and the item within it, both
        // counted from zero, and `button` is the classic button that must be checked.
        struct Case {
            Qt::Key key;
            int page;
            std::pair<int, int> outlook;
            const char* button;
            const char* info;
        };
        // The group and item do not follow the page number: F5 gives page 3 at group 1, item 2,
        // but F7 gives page 5 at group 0, item 1.
        const Case cases[] = {
            {Qt::Key_F5,
             3,
             {1, 2},
             "spdbtnCaptionExcl",
             " Sites that will *NOT* be closed, even if the smart engine has detected it as a popup (caption) "},
            {Qt::Key_F7, 5, {0, 1}, "spdbtnTrash", " Windows that have been killed during this session "},
            {Qt::Key_F3,
             1,
             {1, 0},
             "spdbtnCapBlackList",
             " Sites that will be closed as soon as they will appear (caption) "},
            {Qt::Key_F2, 0, {0, 0}, "spdbtnOpenExplorers", " Internet explorer windows currently open "},
        };
        for (const Case& c : cases) {
            QTest::keyClick(&w, c.key);
            QCOMPARE(s.page(), c.page);
            QCOMPARE(w.OutlookBar().SelectedItem(), c.outlook);
            QVERIFY(w.findChild<QToolButton*>(c.button)->isChecked());
            QCOMPARE(w.findChild<QLabel*>("lblWindowInfo")->text().toStdString(), std::string(c.info));
        }
        // The View menu marks the active page.
        QMenu* view = w.findChild<QMenu*>("mntmView");
        QTest::keyClick(&w, Qt::Key_F6);
        // The signal is emitted by hand because opening the menu for real would block; the default
        // entry is brought up to date on it.
        emit view->aboutToShow();
        QCOMPARE(view->defaultAction()->text(), QString("URL exclusion list"));
        QCOMPARE(w.findChild<QLabel*>("lblTabName")->text(), QString("URL exclusions"));

        // A classic button changes the page but leaves the info line and the outlook bar.
        w.findChild<QToolButton*>("spdbtnURLBlackList")->click();
        QCOMPARE(s.page(), 2);
        // Still the place F6 selected, group 1 and item 3, although the page is now 2. The info
        // line also keeps its text, and only the tab name follows the button.
        QCOMPARE(w.OutlookBar().SelectedItem(), std::make_pair(1, 3));
        QVERIFY(w.findChild<QLabel*>("lblWindowInfo")->text().contains("(url)"));
        QCOMPARE(w.findChild<QLabel*>("lblTabName")->text(), QString("URL blacklist"));

        // An outlook item runs its page action.
        w.OutlookBar().Item(0, 1)->click();
        QCOMPARE(s.page(), 5);
        QCOMPARE(w.OutlookBar().SelectedItem(), std::make_pair(0, 1));
    }

    // The side bar by keyboard alone: Tab reaches it, the arrows walk its headings and the open
    // group's items, Return and Space open a group or run an item, and the focused one is marked.
    void outlookBarByKeyboardAlone() {
        Started s;
        auto& w = *s.w;
        QVERIFY(QTest::qWaitForWindowActive(&w));
        auto& bar = w.OutlookBar();
        QToolButton* opened = bar.Item(0, 0); // "Opened windows"
        QToolButton* trash = bar.Item(0, 1);
        QVERIFY(opened->focusPolicy() & Qt::TabFocus);
        // Taken before the item gets the focus, as the picture to compare with once it has it.
        const QImage unfocused = trash->grab().toImage();

        // Tab from the first heading reaches the open group's first item.
        auto* heading = bar.findChildren<QAbstractButton*>("qt_toolbox_toolboxbutton").value(0);
        // The object name is the one Qt gives the headings of a QToolBox. `value` returns null
        // when there is no such child, so this stops the test before the pointer is used.
        QVERIFY(heading);
        heading->setFocus(Qt::TabFocusReason);
        QVERIFY(heading->hasFocus());
        // Keys go to whichever widget has the focus, as from a real keyboard, so a focus that went
        // elsewhere is not hidden by naming the target.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(opened));
        QTest::keyClick(opened, Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(trash));
        QVERIFY2(trash->grab().toImage() != unfocused, "the focused item must look different");
        QTest::keyClick(trash, Qt::Key_Return);
        // Polled, because the page change may come only after the event loop has run.
        QTRY_COMPARE(s.page(), 5);
        QTest::keyClick(trash, Qt::Key_Up);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(opened));
        QTest::keyClick(opened, Qt::Key_Space);
        QTRY_COMPARE(s.page(), 0);

        // Down past the open group's last item: the next heading; Return opens its group.
        QTest::keyClick(opened, Qt::Key_Down);
        // The first Down moves from "Opened windows" to the last item of the group, and this one
        // leaves the group for the next heading.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QWidget* blacklists = QApplication::focusWidget();
        QCOMPARE(bar.findChildren<QAbstractButton*>("qt_toolbox_toolboxbutton").value(1), blacklists);
        QTest::keyClick(blacklists, Qt::Key_Return);
        QCOMPARE(bar.CurrentGroup(), 1);
        // Opening a group by key also moves the focus to its first item, so the arrows can go on
        // from there.
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(bar.Item(1, 0)));
        QTest::keyClick(bar.Item(1, 0), Qt::Key_Down);
        // This is the Enter key of the number pad, which Qt reports separately from Return; both
        // must run the item. Group 1, item 1 is page 2.
        QTest::keyClick(bar.Item(1, 1), Qt::Key_Enter);
        QTRY_COMPARE(s.page(), 2);
    }

    // A caption cut with an ellipsis shows whole in its tooltip; one that fits shows none.
    void cutCaptionsShowWholeInTheirTooltip() {
        Started s;
        const std::string longCaption = "http://a.very.long.address.example.com/with/a/path/that/goes/on/" +
                                        std::string(80, 'x') + "/end";
        Fill(s.capBlack(), {{"short", 0, true, true}, {longCaption.c_str(), 0, true, true}});
        s.w->ChangeTab(1);
        QTreeWidget* v = s.view(TListKind::CaptionBlacklist);
        QVERIFY(QTest::qWaitForWindowExposed(s.w));
        // Returns the tooltip for a row, or an empty string for none. The help event goes to the
        // viewport, because item views take mouse and help events there and in its coordinates.
        // The point lies 40 pixels into the caption cell, where there is text.
        auto tipAt = [&](int row) {
            QToolTip::hideText();
            const QRect cell = v->visualItemRect(v->topLevelItem(row));
            const QPoint at(cell.left() + 40, cell.center().y());
            QHelpEvent help(QEvent::ToolTip, at, v->viewport()->mapToGlobal(at));
            QApplication::sendEvent(v->viewport(), &help);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(Rows(v)[0], longCaption); // sorted by caption
        // The short row is asked first. Qt can hide a tooltip with a delay, so after the long row
        // its tip might still count as visible here.
        QCOMPARE(tipAt(1), QString());
        QCOMPARE(tipAt(0), QString::fromStdString(longCaption));
    }

    void listViewsShowTheListsWithTheirColumnsColoursAndChecks() {
        Started s;
        // The red part is the lowest byte here, whereas in Qt's own 0xRRGGBB order the same number
        // would be blue.
        s.w->Settings()->SetListForegroundSpecial(0x0000FF); // red
        // Listed in the opposite order to the sorted rows: "fresh" is row 0 but list item 1, and
        // "uploaded" is row 1 but list item 0.
        Fill(s.capBlack(), {{"uploaded", 2, true, true}, {"fresh", 0, false, false}});
        Fill(*s.w->Lists().CaptionExclusionlist, {{"excl", 1, true, false}});
        s.w->ChangeTab(1);
        QTreeWidget* v = s.view(TListKind::CaptionBlacklist);
        QCOMPARE(v->headerItem()->text(1), QString("Registred"));
        QCOMPARE(s.view(TListKind::URLBlacklist)->headerItem()->text(1), QString("Registered"));
        QCOMPARE(s.view(TListKind::URLBlacklist)->headerItem()->text(0), QString("URL"));
        QCOMPARE(v->headerItem()->text(2), QString("# of detections"));
        QCOMPARE(Rows(v), (std::vector<std::string>{"fresh", "uploaded"}));
        QCOMPARE(Rows(v, 2), (std::vector<std::string>{"0", "2"}));
        QCOMPARE(Rows(v, 1)[1], FormatListTime(s.capBlack().Items(0).Registered()));
        QCOMPARE(v->topLevelItem(0)->checkState(0), Qt::Unchecked);
        // The special colour marks items that are not uploaded yet, so "fresh" has it and
        // "uploaded" does not.
        QCOMPARE(v->topLevelItem(0)->foreground(0).color(), QColor(Qt::red));
        QVERIFY(v->topLevelItem(1)->foreground(0).color() != QColor(Qt::red));
        s.w->ChangeTab(3);
        // This item is not uploaded either, yet it has no brush at all: the exclusion list does
        // not use the special colour.
        QCOMPARE(s.view(TListKind::CaptionExclusion)->topLevelItem(0)->foreground(0).style(), Qt::NoBrush);

        // The check box writes through; a refill does not.
        v->topLevelItem(0)->setCheckState(0, Qt::Checked);
        // Row 0 is "fresh", so the change must land on list item 1 and not on the item with the
        // row's number.
        QVERIFY(s.capBlack().Items(1).Enabled());
        // List and row now disagree. The refill must take the state from the list; if setting the
        // check boxes during a refill wrote back, the old tick could switch the item on again.
        s.capBlack().Items(1).SetEnabled(false);
        s.pages().FillListView(TListKind::CaptionBlacklist);
        QVERIFY(!s.capBlack().Items(1).Enabled());
        QCOMPARE(v->topLevelItem(0)->checkState(0), Qt::Unchecked);
    }

    void selectionFollowsTheItemAndSelectAllIsOnlyOnTheCaptionBlacklist() {
        Started s;
        Fill(s.capBlack(), {{"a", 0, true, true}, {"b", 0, true, true}, {"c", 0, true, true}});
        Fill(*s.w->Lists().URLBlacklist, {{"x", 0, true, true}, {"y", 0, true, true}});
        s.w->ChangeTab(1);
        QTreeWidget* v = s.view(TListKind::CaptionBlacklist);
        v->topLevelItem(1)->setSelected(true);
        // Removing "a" moves "b" from index 1 to 0, so a selection kept by row number would end up
        // on "c".
        s.capBlack().Delete(0);
        s.pages().FillListView(TListKind::CaptionBlacklist);
        QCOMPARE(v->selectedItems().size(), 1);
        QCOMPARE(v->selectedItems()[0]->text(0), QString("b")); // the same item, now one row up

        // An edit that sorts the item elsewhere: it stays selected, and Del offers it, not the
        // item that took its row.
        v->clearSelection();
        v->topLevelItem(0)->setSelected(true); // "b"
        // "zzz" sorts after "c", so the edited item moves from row 0 to row 1 and "c" takes its
        // old row.
        AnswerEntry("zzz");
        s.triggerEnabled("actnEdit");
        QCOMPARE(Rows(v), (std::vector<std::string>{"c", "zzz"}));
        QCOMPARE(v->selectedItems().size(), 1);
        QCOMPARE(v->selectedItems()[0]->text(0), QString("zzz"));
        QCOMPARE(v->currentItem()->text(0), QString("zzz"));
        app::MessageBoxes::clearShown();
        s.triggerEnabled("actnDeleteCapBlack"); // answered No
        QCOMPARE(UiFixture::boxes().back(),
                 std::string("Confirmation|Are you sure you want to delete these items from the caption "
                             "blacklist?\r\rzzz"));

        for (TListKind k : {TListKind::CaptionBlacklist, TListKind::URLBlacklist}) {
            s.w->ChangeTab(TListPages::PageOf(k));
            QTreeWidget* view = s.view(k);
            view->clearSelection();
            // Ctrl+A goes to the view itself, so it needs the focus. The selection was cleared
            // first, so that 0 selected on the URL page means the key did nothing.
            view->setFocus();
            QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
            QCOMPARE(view->selectedItems().size(), k == TListKind::CaptionBlacklist ? view->topLevelItemCount() : 0);
        }
    }

    void addingIsExactAndCaseSensitive() {
        // One entry typed into the dialog. `answer` is used only if a box asks, and `captions` is
        // the whole list afterwards in list order.
        struct Case {
            const char* entered;
            MsgResult answer;
            std::vector<std::string> captions;
            const char* box; // caption of the box shown, "" for none
            bool xyzEnabled;
        };
        // The list holds "ABC" and a disabled "xyz". "abc" differs in case and is added; "ABC" is
        // there and enabled, so the user is only told; "xyz" is there but disabled, so the program
        // asks, and Yes switches it on without adding a second one.
        const Case cases[] = {
            {"abc", MsgResult::No, {"ABC", "xyz", "abc"}, "", false},
            {"ABC", MsgResult::No, {"ABC", "xyz"}, "Information", false},
            {"xyz", MsgResult::No, {"ABC", "xyz"}, "Confirmation", false},
            {"xyz", MsgResult::Yes, {"ABC", "xyz"}, "Confirmation", true},
            {" ABC", MsgResult::No, {"ABC", "xyz", " ABC"}, "", false}, // not trimmed
        };
        for (const Case& c : cases) {
            Started s;
            Fill(s.capBlack(), {{"ABC", 0, true, true}, {"xyz", 3, false, true}});
            s.w->ChangeTab(1);
            app::MessageBoxes::setNextAnswer(c.answer);
            // The "?" makes the later comparison with an empty string prove that the dialog opened
            // and offered nothing.
            std::string title, offered = "?";
            AnswerEntry(c.entered, &title, &offered);
            s.triggerEnabled("Action37"); // File, New, "Blacklist caption item..."
            QCOMPARE(title, std::string("Add to blacklist"));
            QCOMPARE(offered, std::string());
            QCOMPARE(Captions(s.capBlack()), c.captions);
            auto boxes = UiFixture::boxes();
            QCOMPARE(boxes.size(), std::size_t(*c.box ? 1 : 0));
            // Boxes are recorded as caption, bar and text, so matching from position 0 tests the
            // caption.
            if (*c.box) QVERIFY(boxes[0].rfind(c.box, 0) == 0);
            QCOMPARE(s.capBlack().Items(1).Enabled(), c.xyzEnabled);
            // The page shows the change at once.
            QTreeWidget* v = s.view(TListKind::CaptionBlacklist);
            QCOMPARE(v->topLevelItemCount(), int(c.captions.size()));
            for (int i = 0; i < v->topLevelItemCount(); ++i)
                if (v->topLevelItem(i)->text(0) == "xyz")
                    QCOMPARE(v->topLevelItem(i)->checkState(0), c.xyzEnabled ? Qt::Checked : Qt::Unchecked);
            // Two items were seeded, so a count of 3 means the entry was added, at index 2. It
            // must start enabled, not uploaded, with no detections and with a date.
            if (s.capBlack().Count() == 3) {
                const TBlexItem& added = s.capBlack().Items(2);
                QVERIFY(added.Enabled() && !added.Uploaded() && added.Detections() == 0 && added.Registered() > 0);
            }
        }
    }

    void addingFromTheOpenWindowsPageOffersTheRowAndMarksEveryWindowChanged() {
        Started s;
        // The row below is made by hand: a tick would refill the view and take it away. The
        // first tick comes with the delayed switch-on, so wait for that before stopping them.
        QTRY_VERIFY(!s.w->findChild<QTimer*>("tmrBeforeEnable")->isActive());
        // From here on the list of windows changes only when the test itself refreshes it.
        s.w->findChild<QTimer*>("tmrMain")->stop();
        Fill(*s.w->Lists().URLBlacklist, {});
        s.f.desktop().addWindow({.cls = "Plain", .text = "Viewer - Microsoft Internet Explorer"});
        // With the timer stopped nothing else would pick up the new window.
        s.w->IEList()->Refresh();
        QVERIFY(s.w->IEList()->Count() >= 1);
        // The captions are copied before anything is added, because the marks are checked against
        // them afterwards.
        std::vector<std::string> captions;
        for (int i = 0; i < s.w->IEList()->Count(); ++i)
            captions.push_back(s.w->IEList()->Items(i).Caption);

        auto* open = s.w->findChild<QTreeWidget*>("lstvwOpen");
        if (!open) {
            // The open-windows view is another part's; a stand-in with its columns will do.
            open = new QTreeWidget(s.w->findChild<QWidget*>("tbshtOpenWindows"));
            open->setObjectName("lstvwOpen");
            open->setHeaderLabels({"Caption", "URL", "Smart detection"});
        }
        open->clear();
        open->addTopLevelItem(new QTreeWidgetItem({"Pop offer", "http://pop.example/x", ""}));
        s.w->ChangeTab(1);
        // The row is selected while another page is in front, so the disabled action below is due
        // to the page and not to a missing selection.
        open->topLevelItem(0)->setSelected(true);
        s.pages().UpdateActions();
        QVERIFY(!s.action("actnAddURLBlackList")->isEnabled()); // not its page
        QVERIFY(s.action("Action38")->isEnabled());             // File, New always
        s.w->ChangeTab(0);
        QCOMPARE(s.action("actnAddURLBlackList")->shortcut(), QKeySequence("Ctrl+Shift+U"));

        std::string title, offered;
        AnswerEntry("*pop.example*", &title, &offered);
        s.triggerEnabled("actnAddURLBlackList");
        // The offer comes from the row's URL column, as this is the URL blacklist; "Pop offer"
        // would be wrong here.
        QCOMPARE(offered, std::string("http://pop.example/x"));
        QCOMPARE(Captions(*s.w->Lists().URLBlacklist), std::vector<std::string>{"*pop.example*"});
        // The mark is one space at the end of the stored caption, put on all windows and not just
        // on those the new pattern matches.
        for (int i = 0; i < s.w->IEList()->Count(); ++i)
            QCOMPARE(s.w->IEList()->Items(i).Caption, captions[std::size_t(i)] + " ");

        // Cancel adds nothing and leaves the windows alone.
        OnNextModal<TfrmAddToBlex>([](TfrmAddToBlex* d) { d->findChild<QPushButton*>("btnCancel")->click(); });
        s.triggerEnabled("actnAddCaptionExclusion");
        QCOMPARE(s.w->Lists().CaptionExclusionlist->Count(), 3); // the seeded ones
        // One space and not two: the cancelled dialog did not mark the windows again.
        QCOMPARE(s.w->IEList()->Items(0).Caption, captions[0] + " ");
    }

    void anEmptyEntryIsRefusedAndTheDialogStays() {
        Started s;
        Fill(s.capBlack(), {});
        bool stillOpen = false;
        // Runs inside the modal loop. It presses OK on an empty field, notes whether the dialog is
        // still there and then cancels, without which the triggered action would not return.
        OnNextModal<TfrmAddToBlex>([&stillOpen](TfrmAddToBlex* d) {
            d->findChild<QLineEdit*>("edtCaption")->clear();
            d->findChild<QPushButton*>("btnOK")->click();
            stillOpen = d->isVisible();
            QVERIFY(d->windowFlags() & Qt::WindowStaysOnTopHint);
            d->findChild<QPushButton*>("btnCancel")->click();
        });
        s.triggerEnabled("Action37");
        QVERIFY(stillOpen);
        QCOMPARE(UiFixture::boxes(),
                 std::vector<std::string>{"Warning|Your lists cannot contain 'empty' items...\rPlease fill in "
                                          "something or press cancel to close this window without changing "
                                          "anything..."});
        // The refused text must not have been added before the warning came.
        QCOMPARE(s.capBlack().Count(), 0);
    }

    void editingChecksTheOtherPatternsAndDropsACaseChange() {
        // One edit of the row whose text is `row`. The list keeps its order, so an edited item
        // stays at its index.
        struct Case {
            const char* row; // the row edited
            const char* entered;
            MsgResult answer;
            std::vector<std::string> captions; // in list order afterwards
            const char* box;
        };
        // "big banner ad" is refused because `*BANNER*` already covers it, whatever the case.
        // "BANNER" for "banner" differs only in case and is dropped without a box, even though
        // that pattern covers it too. "bar" is new, but "foo" is disabled, so the program asks and
        // Yes also enables it.
        const Case cases[] = {
            {"foo", "big banner ad", MsgResult::No, {"*BANNER*", "foo", "banner"}, "Warning"},
            {"banner", "BANNER", MsgResult::No, {"*BANNER*", "foo", "banner"}, ""},
            {"foo", "bar", MsgResult::Yes, {"*BANNER*", "bar", "banner"}, "Confirmation"},
            {"foo", "FOO", MsgResult::No, {"*BANNER*", "foo", "banner"}, ""},
        };
        for (const Case& c : cases) {
            Started s;
            Fill(s.capBlack(), {{"*BANNER*", 0, true, true}, {"foo", 0, false, true}, {"banner", 0, true, true}});
            s.w->ChangeTab(1);
            QTreeWidget* v = s.view(TListKind::CaptionBlacklist);
            // The row is found by its exact text, since its number depends on the sort; "banner"
            // does not select `*BANNER*`.
            for (int i = 0; i < v->topLevelItemCount(); ++i)
                v->topLevelItem(i)->setSelected(v->topLevelItem(i)->text(0) == c.row);
            app::MessageBoxes::setNextAnswer(c.answer);
            std::string title, offered;
            AnswerEntry(c.entered, &title, &offered);
            s.triggerEnabled("actnEdit");
            QCOMPARE(title, std::string("Edit item"));
            QCOMPARE(offered, std::string(c.row));
            QCOMPARE(Captions(s.capBlack()), c.captions);
            auto boxes = UiFixture::boxes();
            QCOMPARE(boxes.size(), std::size_t(*c.box ? 1 : 0));
            if (*c.box) QVERIFY(boxes[0].rfind(c.box, 0) == 0);
            const TBlexItem& foo = s.capBlack().Items(1);
            const bool changed = foo.Caption() != "foo";
            // "foo" starts as uploaded and disabled. A real change clears the uploaded flag, while
            // a refused or dropped edit must leave both flags alone.
            QCOMPARE(foo.Uploaded(), !changed);
            QCOMPARE(foo.Enabled(), changed && c.answer == MsgResult::Yes);
        }
    }

    void deletingRemovesOneItemPerSelectedRowAndSaves() {
        Started s;
        // Two equal captions show that deletion goes by row: two selected rows must remove two
        // items, no more and no fewer.
        Fill(s.capBlack(), {{"dup", 0, true, true}, {"dup", 0, true, true}, {"keep", 0, true, true}});
        s.w->ChangeTab(1);
        QTreeWidget* v = s.view(TListKind::CaptionBlacklist);
        for (int i = 0; i < v->topLevelItemCount(); ++i)
            v->topLevelItem(i)->setSelected(v->topLevelItem(i)->text(0) != "keep");

        s.triggerEnabled("actnDeleteCapBlack"); // answered No
        // The No must leave all three items, including both duplicates.
        QCOMPARE(s.capBlack().Count(), 3);
        QCOMPARE(UiFixture::boxes(),
                 std::vector<std::string>{"Confirmation|Are you sure you want to delete these items from the caption "
                                          "blacklist?\r\rdup\rdup"});
        // Enter on the question keeps the items.
        QVERIFY(app::MessageBoxes::shown().back().Buttons == MsgButtons::YesNoDefaultNo);
        QVERIFY(!s.action("actnDeleteURLBlack")->isEnabled()); // not its page

        app::MessageBoxes::setNextAnswer(MsgResult::Yes);
        s.triggerEnabled("actnDeleteCapBlack");
        QCOMPARE(Captions(s.capBlack()), std::vector<std::string>{"keep"});
        QCOMPARE(Rows(v), std::vector<std::string>{"keep"});
        // The file is read without waiting, so deleting must have saved it by the time the action
        // returns.
        QVERIFY(ReadAll(s.capBlack().FileName()).find("Count=1\r\n") != std::string::npos);
    }

    // Changes reach the files within a few seconds, not only at the end of the program.
    void everyKindOfListChangeIsSavedSoon() {
        // One way to change a list and a piece of text that can be in the file only after that
        // change was saved.
        struct Case {
            const char* name;
            std::function<void(TBLEXItems&)> change;
            const char* expected; // in the file afterwards
        };
        const Case cases[] = {
            {"added", [](TBLEXItems& l) { l.Add("*fresh*", 0, 45000.0, true, false); }, "=*fresh*\r\n"},
            {"edited", [](TBLEXItems& l) { l.Items(0).SetCaption("*edited*"); }, "Caption 0=*edited*\r\n"},
            {"disabled", [](TBLEXItems& l) { l.Items(0).SetEnabled(false); }, "Enabled 0=0\r\n"},
            {"detected", [](TBLEXItems& l) { l.Items(0).SetDetections(7); }, "Detections 0=7\r\n"},
            {"uploaded", [](TBLEXItems& l) { l.Items(0).SetUploaded(true); }, "Uploaded 0=1\r\n"},
            {"deleted", [](TBLEXItems& l) { l.Delete(0); }, "Count=0\r\n"},
        };
        for (const Case& c : cases) {
            Started s;
            TBLEXItems& urls = *s.w->Lists().URLBlacklist;
            urls.Clear();
            urls.Add("*first*", 0, 45000.0, true, false);
            // The starting state must be on disk before the change. Otherwise a save of the
            // cleared list could already have written `Count=0` and the "deleted" case would pass
            // too early.
            QTRY_VERIFY_WITH_TIMEOUT(ReadAll(urls.FileName()).find("Caption 0=*first*") != std::string::npos, 10000);
            c.change(urls);
            // The polling keeps the event loop running, so a save that waits for a timer can
            // happen. The case's name is printed if ten seconds pass without it.
            QTRY_VERIFY2_WITH_TIMEOUT(ReadAll(urls.FileName()).find(c.expected) != std::string::npos, c.name, 10000);
        }
    }

    // List files come from Windows in its code page: their bytes show as Windows-1252 and stay
    // exactly as they are through every step that does not change them.
    void captionsWithHighBytesKeepTheirBytes() {
        // `bytes` is the caption as stored in the list, and `shown` is the text that the view must
        // make of it.
        struct Case {
            std::string bytes;
            QString shown;
        };
        // In Windows-1252 byte FC is ü and 80 is €. Bytes 81 and 8D have no character there and
        // show as the code points of the same number, while 9F is U+0178. Bytes that form valid
        // UTF-8 are read as such: C3 BC is one ü, not two characters.
        const Case cases[] = {
            {"M\xFCll", QString::fromUtf8("Müll")},
            {"caf\xE9 \x80 offer", QString::fromUtf8("café € offer")},
            {"\x81\x8D\x9F", QString(QChar(0x81)) + QChar(0x8D) + QChar(0x178)},
            {"Gr\xC3\xBC\xC3\x9F", QString::fromUtf8("Grüß")}, // UTF-8, as this desktop writes
        };
        for (const Case& c : cases) {
            Started s;
            Fill(s.capBlack(), {{c.bytes.c_str(), 2, true, true}, {"other", 0, true, true}});
            s.w->ChangeTab(1);
            QTreeWidget* v = s.view(TListKind::CaptionBlacklist);
            // The row is found by not being "other", because its own text is what the test is
            // about to check.
            QTreeWidgetItem* row = nullptr;
            for (int i = 0; i < v->topLevelItemCount(); ++i)
                if (v->topLevelItem(i)->text(0) != "other") row = v->topLevelItem(i);
            QVERIFY(row);
            QCOMPARE(row->text(0), c.shown);

            // Edit and OK without a change: nothing changes.
            row->setSelected(true);
            OnNextModal<TfrmAddToBlex>([](TfrmAddToBlex* d) { d->findChild<QPushButton*>("btnOK")->click(); });
            s.triggerEnabled("actnEdit");
            // The edit field holds decoded text, so OK must compare in that form; writing the text
            // back would turn FC into the two bytes C3 BC.
            QCOMPARE(s.capBlack().Items(0).Caption(), c.bytes);
            // The flag would be cleared by an edit, so it also shows that none took place.
            QVERIFY(s.capBlack().Items(0).Uploaded());

            // Export and import give the same bytes back.
            const std::string exported = s.f.dir.file("export.pbc");
            s.capBlack().SaveAs(exported);
            // A separate list object reads the exported file, so nothing can come from the items
            // in memory.
            TBLEXItems back(exported, "Caption Blacklist");
            back.Load(false);
            QCOMPARE(back.Items(0).Caption(), c.bytes);
            back.Destroy();

            // An edit that changes the text is taken as typed.
            for (int i = 0; i < v->topLevelItemCount(); ++i)
                v->topLevelItem(i)->setSelected(v->topLevelItem(i)->text(0) == c.shown);
            OnNextModal<TfrmAddToBlex>([](TfrmAddToBlex* d) {
                auto* edit = d->findChild<QLineEdit*>("edtCaption");
                edit->setText(edit->text() + "!");
                d->findChild<QPushButton*>("btnOK")->click();
            });
            s.triggerEnabled("actnEdit");
            // Changed text is stored as UTF-8, the old part included: "Müll!" now has C3 BC where
            // the single byte FC was.
            QCOMPARE(s.capBlack().Items(0).Caption(), (c.shown + "!").toStdString());
            QVERIFY(!s.capBlack().Items(0).Uploaded());

            // Delete finds the row's own item.
            s.capBlack().Items(0).SetCaption(c.bytes);
            // The caption was set back in the list itself, and the view must show it before the
            // row can be found by its text.
            s.pages().FillListView(TListKind::CaptionBlacklist);
            for (int i = 0; i < v->topLevelItemCount(); ++i)
                v->topLevelItem(i)->setSelected(v->topLevelItem(i)->text(0) == c.shown);
            app::MessageBoxes::setNextAnswer(MsgResult::Yes);
            s.triggerEnabled("actnDeleteCapBlack");
            // The row's text had to lead back to the item with the raw bytes, and "other" had to
            // stay.
            QCOMPARE(Captions(s.capBlack()), std::vector<std::string>{"other"});
        }
    }

    void sortingByColumnSharesOneDescendingFlag() {
        Started s;
        Fill(s.capBlack(), {{"b", 5, true, true}, {"C", 1, true, true}, {"a", 3, true, true}});
        s.w->ChangeTab(1);
        QTreeWidget* v = s.view(TListKind::CaptionBlacklist);
        // The sort ignores case: by byte value the capital "C" would come before "a" and "b".
        QCOMPARE(Rows(v), (std::vector<std::string>{"a", "b", "C"}));
        // The signal stands for a click on the header. The first click on a new column sorts
        // upwards, and the second on the same column turns the order round.
        emit v->header()->sectionClicked(2);
        QCOMPARE(Rows(v, 2), (std::vector<std::string>{"1", "3", "5"}));
        emit v->header()->sectionClicked(2);
        QCOMPARE(Rows(v, 2), (std::vector<std::string>{"5", "3", "1"}));
        QVERIFY(s.pages().Sort().Descending());
        emit v->header()->sectionClicked(0);
        // Upwards again, although the flag was set for the other column: changing the column
        // resets it.
        QCOMPARE(Rows(v), (std::vector<std::string>{"a", "b", "C"}));
        // A refill keeps the view's column.
        emit v->header()->sectionClicked(1);
        s.pages().FillListView(TListKind::CaptionBlacklist);
        // Sorted upwards by date, which is the order of the seeds: b, C, a. The column changed
        // twice in a row and the order was upwards both times, so a change of column does not
        // simply flip the flag.
        QCOMPARE(Rows(v), (std::vector<std::string>{"b", "C", "a"}));
    }

    void safeSmartListManagerWritesBackHoweverItCloses() {
        Started s;
        TSettings& settings = *s.w->Settings();
        // A byte of the Windows code page shows as its character and is written back as it was.
        settings.SafeSmartCloseList = {"Win..x.com", "Ads..y.com", "Load\xFCng....z.com"};
        settings.SafeSmartIgnoreList = {"keep..k.com"};
        // The lists are filled before the dialog is built, because it shows and edits copies of
        // them.
        app::TfrmModify dlg(settings, s.w);
        auto* view = dlg.findChild<QTreeWidget*>("lstvwItems");
        // An entry is split at its last pair of dots: "Win..x.com" gives "Win" and "x.com". With
        // four dots the first two stay with the caption, which gives "Loadüng.." and "z.com".
        QCOMPARE(Rows(view, 0), (std::vector<std::string>{"Win", "Ads", "Load\xC3\xBCng.."}));
        QCOMPARE(Rows(view, 1), (std::vector<std::string>{"x.com", "y.com", "z.com"}));
        emit view->header()->sectionClicked(0);
        QCOMPARE(Rows(view, 0), (std::vector<std::string>{"Ads", "Load\xC3\xBCng..", "Win"}));
        emit view->header()->sectionClicked(0);
        QCOMPARE(Rows(view, 0), (std::vector<std::string>{"Win", "Load\xC3\xBCng..", "Ads"}));

        auto* del = dlg.findChild<QPushButton*>("btnDelete");
        del->click();
        QCOMPARE(UiFixture::boxes().back(), std::string("Warning|No items selected!"));
        // Rows 0 and 2 of the downward sort are "Win" and "Ads". Two rows with one between them
        // show that deleting the first does not shift the choice of the second.
        view->topLevelItem(0)->setSelected(true);
        view->topLevelItem(2)->setSelected(true);
        app::MessageBoxes::setNextAnswer(MsgResult::Yes);
        del->click();
        QCOMPARE(UiFixture::boxes().back(), std::string("Confirmation|Are you sure you want to delete these 2 items?"));
        QCOMPARE(Rows(view, 0), std::vector<std::string>{"Load\xC3\xBCng.."});
        QCOMPARE(settings.SafeSmartCloseList.size(), std::size_t(3)); // only the copy so far

        // Switches to the ignore list. The two deletions in the close list must survive this and
        // the later clearing of the other list.
        dlg.findChild<QComboBox*>("cmbxSelect")->setCurrentIndex(1);
        QCOMPARE(Rows(view, 0), std::vector<std::string>{"keep"});
        app::MessageBoxes::setNextAnswer(MsgResult::Yes);
        dlg.findChild<QPushButton*>("btnClear")->click();
        QCOMPARE(view->topLevelItemCount(), 0);

        dlg.reject(); // Escape or the close button
        // Both copies are written back on closing, and the kept entry has its single byte FC and
        // all four dots again.
        QCOMPARE(settings.SafeSmartCloseList, std::vector<std::string>{"Load\xFCng....z.com"});
        QVERIFY(settings.SafeSmartIgnoreList.empty());
        // A new settings object reads the file, so the result is known to be saved and not only
        // held in `settings`.
        TSettings reread(settings.FileName(), s.f.programFolder(), *s.f.platform->registry);
        QCOMPARE(reread.SafeSmartCloseList, std::vector<std::string>{"Load\xFCng....z.com"});
    }
};

PW_UI_TEST_MAIN(ListPagesTest)
#include "list_pages_test.moc"
