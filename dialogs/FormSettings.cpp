/*
 * Runs the settings dialog on private copies of the program's settings and smart engine, so edits
 * stay in the dialog until they are applied. Execute writes the live settings to an exchange file
 * for the constructor to load, and removes the exchange files at the end. The pages share one
 * work_ record holding the copies and a callback that marks the dialog as modified. Apply carries
 * the copies back through the exchange files and then tells the program to refresh. OK, Cancel,
 * Escape and closing the window all pass through done(), which decides whether to ask, apply or
 * stay open.
 */
#include "dialogs/FormSettings.h"

#include "core/Settings.h"
#include "core/SmartEngine.h"
#include "dialogs/SettingsAboutPage.h"
#include "dialogs/SettingsBrowsersPage.h"
#include "dialogs/SettingsCustomizePage.h"
#include "dialogs/SettingsGeneralPage.h"
#include "dialogs/SettingsLayoutPage.h"
#include "dialogs/SettingsServerPage.h"
#include "dialogs/SettingsSmartPage.h"
#include "platform/Platform.h"
#include "system/HelpTopics.h"
#include "system/Help.h"
#include "ui/DialogParts.h"
#include "ui/MessageBoxes.h"
#include "ui/PwApplication.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <filesystem>

namespace pw::app {

namespace {

// One row per settings page: its label in the tree and the help topic opened for it. The row's
// index is the page number.
struct PageInfo {
    const char* Node;
    const char* Topic;
};
// The order has to match pages_ and thus the stack: Server is row 3 here, tree item 3 and stack
// index 3. Moving one alone would open the wrong page or help topic.
constexpr PageInfo kPages[] = {
    {"Popwarden", help::kDefaultPage}, {"General", help::kGeneralPage},          {"Layout", help::kLayoutPage},
    {"Server", help::kServerPage},     {"Smart Engine", help::kSmartEnginePage}, {"Customize", help::kCustomizePage},
    {"Browsers", help::kBrowsersPage},
};

const char* const kCancelQuestion =
    "Are you sure you want to cancel? Doing so will result in the changes you made to be discarded!";
const char* const kDefaultQuestion =
    "Are you sure you want to return to the default settings? Doing so will discard all changes you ever made to the "
    "settings of Popwarden!\r\rAre you absolutely positive you want this?";

void RemoveFile(const std::string& path) {
    std::error_code ec;
    // The error code overload does not throw for a failed removal, which matters because CleanUp
    // calls this from a destructor. A missing file is no error.
    std::filesystem::remove(path, ec);
}

// The hand-point cursor on the dialog for as long as the object lives.
class BusyCursor {
  public:
    explicit BusyCursor(QWidget* w) : w_(w) { w_->setCursor(Qt::PointingHandCursor); }
    ~BusyCursor() {
        // The widget may have been destroyed while this object was alive; the QPointer is null
        // then and there is no cursor to restore.
        if (w_) w_->unsetCursor();
    }

  private:
    QPointer<QWidget> w_;
};

// The donation badge in the lower left corner.
QPixmap DonateBadge() {
    QPixmap p(74, 24);
    p.fill(Qt::transparent);
    QPainter g(&p);
    g.setRenderHint(QPainter::Antialiasing);
    g.setBrush(QColor(255, 196, 57));
    g.setPen(QColor(160, 110, 0));
    // The half pixel puts the one-pixel outline on whole pixels: it is centred on 0.5 and 73.5 and
    // so covers 0 to 74, the full width of the pixmap.
    g.drawRoundedRect(QRectF(0.5, 0.5, 73, 23), 10, 10);
    QFont f("Verdana");
    f.setPixelSize(11);
    f.setBold(true);
    g.setFont(f);
    g.setPen(QColor(0, 48, 135));
    g.drawText(QRect(0, 0, 74, 24), Qt::AlignCenter, "Donate");
    return p;
}

// A label that acts on a click.
class ClickLabel : public QLabel {
  public:
    ClickLabel(QWidget* parent, std::function<void()> onClick) : QLabel(parent), onClick_(std::move(onClick)) {
        setCursor(Qt::PointingHandCursor);
    }

  protected:
    void mouseReleaseEvent(QMouseEvent* e) override {
        QLabel::mouseReleaseEvent(e);
        // The label keeps receiving the mouse after a press on it, so a release outside arrives
        // here too. Dragging off the label before letting go cancels the click.
        if (rect().contains(e->position().toPoint())) Guarded(onClick_);
    }

  private:
    std::function<void()> onClick_;
};

} // namespace

const char* TfrmSettings::HelpTopic(int page) {
    // A number outside the table, such as -1 from a stack without a current page, falls back to
    // the first page's topic.
    return page >= 0 && page < PageCount ? kPages[page].Topic : kPages[0].Topic;
}

std::string TfrmSettings::ExchangeFile(const std::string& path) {
    // Replaces the last extension and keeps the folder: "a/pop.ini" becomes "a/pop.inx". The
    // settings and engine files need different names before the extension, or both would share one
    // exchange file.
    return std::filesystem::path(path).replace_extension(".inx").string();
}

void TfrmSettings::Execute(TSettingsHost& host, QWidget* parent) {
    const std::string settingsExchange = ExchangeFile(host.Settings->FileName());
    const std::string engineExchange = ExchangeFile(host.Engine->FileName());
    // Holds copies of both paths and removes the files on leaving Execute, after the dialog has
    // been deleted. The engine's file is there only if something was applied.
    struct CleanUp {
        std::string a, b;
        ~CleanUp() {
            RemoveFile(b);
            RemoveFile(a);
        }
    } cleanUp{settingsExchange, engineExchange};
    // Must come before the dialog is constructed: its constructor loads this file into the copy if
    // it exists, which brings in live values not yet saved to the settings file.
    host.Settings->SaveAs(settingsExchange);
    // The dialog may be deleted with its parent during exec(), in which case the pointer is null
    // and the delete below does nothing.
    QPointer<TfrmSettings> dlg = new TfrmSettings(host, parent);
    dlg->exec();
    delete dlg.data();
}

TfrmSettings::TfrmSettings(TSettingsHost& host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      host_(host) {
    setObjectName("frmSettings");
    setWindowTitle("Popwarden - [Settings]");
    setFont(ProgramFont());

    // Both working objects start from the same files as the live ones but are separate objects, so
    // Cancel has nothing to undo in the live ones.
    copy_ = std::make_unique<TSettings>(host.Settings->FileName(), host.ProgramFolder, *host.Platform->registry,
                                        host.Platform->secrets.get());
    engine_ = std::make_unique<TSmartEngine>(host.Engine->FileName());
    // Filled before the pages are created, since their constructors receive it.
    work_.Host = &host_;
    work_.Copy = copy_.get();
    work_.Engine = engine_.get();
    work_.Modified = [this] { SetModified(); };
    work_.IsVisible = [this] { return isVisible(); };

    trvwMain = new QTreeWidget(this);
    trvwMain->setObjectName("trvwMain");
    trvwMain->setHeaderHidden(true);
    trvwMain->setRootIsDecorated(false);
    trvwMain->setItemsExpandable(false);
    trvwMain->setIndentation(19);
    trvwMain->setFixedWidth(120);
    trvwMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
    trvwMain->setMouseTracking(true);
    auto* root = new QTreeWidgetItem(trvwMain, {kPages[0].Node});
    // The page number travels with the tree item; the selection handler and ShowPage read it back
    // from this role.
    root->setData(0, Qt::UserRole, 0);
    for (int i = 1; i < PageCount; ++i) {
        auto* node = new QTreeWidgetItem(root, {kPages[i].Node});
        node->setData(0, Qt::UserRole, i);
    }

    pgcntrlMain = new QStackedWidget(this);
    pgcntrlMain->setObjectName("pgcntrlMain");
    about_ = new TSettingsAboutPage(work_, pgcntrlMain);
    general_ = new TSettingsGeneralPage(work_, pgcntrlMain);
    layout_ = new TSettingsLayoutPage(work_, pgcntrlMain);
    server_ = new TSettingsServerPage(work_, pgcntrlMain);
    smart_ = new TSettingsSmartPage(work_, pgcntrlMain);
    customize_ = new TSettingsCustomizePage(work_, pgcntrlMain);
    browsers_ = new TSettingsBrowsersPage(work_, pgcntrlMain);
    // This order sets the stack's indexes and must be the same as in kPages.
    pages_ = {about_, general_, layout_, server_, smart_, customize_, browsers_};
    for (TSettingsPage* p : pages_)
        pgcntrlMain->addWidget(p);

    auto* imgPP = new ClickLabel(this, [this] { OpenDonatePage(*host_.Platform->system); });
    imgPP->setObjectName("imgPP");
    imgPP->setPixmap(DonateBadge());
    auto* lblWhy = new ClickLabel(this, [this] {
        if (host_.ShowHelp) host_.ShowHelp(help::kDonatePage);
    });
    lblWhy->setObjectName("lblWhy");
    lblWhy->setText("WHY!?");
    QFont why = lblWhy->font();
    why.setBold(true);
    why.setUnderline(true);
    lblWhy->setFont(why);
    QPalette red = lblWhy->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblWhy->setPalette(red);

    auto* btnHelp = new QPushButton("&Help", this);
    btnHelp->setObjectName("btnHelp");
    auto* btnDefault = new QPushButton("&Default", this);
    btnDefault->setObjectName("btnDefault");
    Button1 = new QPushButton("OK", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Button2 = new QPushButton("Cancel", this);
    Button2->setObjectName("Button2");
    actnApply = new QAction("&Apply", this);
    actnApply->setObjectName("actnApply");
    Button3 = new QPushButton(actnApply->text(), this);
    Button3->setObjectName("Button3");
    // Keeps OK as the default button even when one of these has the focus.
    for (QPushButton* b : {btnHelp, btnDefault, Button2, Button3})
        b->setAutoDefault(false);

    connect(btnHelp, &QPushButton::clicked, this, [this] {
        if (host_.ShowHelp) host_.ShowHelp(HelpTopic(CurrentPage()));
    });
    connect(btnDefault, &QPushButton::clicked, this, [this] { Guarded([this] { btnDefaultClick(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(Button3, &QPushButton::clicked, actnApply, &QAction::trigger);
    connect(actnApply, &QAction::triggered, this, [this] {
        if (actnApply->isEnabled()) Guarded([this] { actnApplyExecute(); });
    });
    // Button3 is a plain button, not bound to the action, so its enabled state is copied whenever
    // the action changes.
    connect(actnApply, &QAction::changed, this, [this] { Button3->setEnabled(actnApply->isEnabled()); });

    // The pages scroll when the screen is too small for the dialog (a large scale factor): the
    // buttons below them stay on the screen.
    auto* pages = new QScrollArea(this);
    pages->setObjectName("scrlbxPages");
    pages->setFrameShape(QFrame::NoFrame);
    pages->setWidgetResizable(true);
    // Only up and down: the dialog is never narrower than its pages.
    pages->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pages->setWidget(pgcntrlMain);
    auto* body = new QHBoxLayout;
    body->addWidget(trvwMain);
    body->addWidget(pages, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(imgPP);
    bottom->addWidget(lblWhy);
    bottom->addStretch(1);
    bottom->addWidget(btnHelp);
    bottom->addWidget(btnDefault);
    bottom->addSpacing(12);
    bottom->addWidget(Button1);
    bottom->addWidget(Button2);
    bottom->addWidget(Button3);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 6, 6, 6);
    lay->addLayout(body, 1);
    lay->addLayout(bottom);
    setFixedSize(kClientWidth, kClientHeight);
    FitOnScreen(this);

    connect(trvwMain, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* now, QTreeWidgetItem*) {
        // The tree reports a null item when nothing is current any more; the page in front then
        // stays.
        if (!now) return;
        const int page = now->data(0, Qt::UserRole).toInt();
        if (page < 0 || page >= PageCount) return;
        pgcntrlMain->setCurrentIndex(page);
        // Walks the whole tree, so the previous item loses its italics in the same pass that gives
        // them to the new one.
        for (QTreeWidgetItemIterator it(trvwMain); *it; ++it) {
            QFont f = (*it)->font(0);
            f.setItalic(*it == now);
            (*it)->setFont(0, f);
        }
    });
    // Undoes a collapse at once; otherwise the pages below the root would disappear from the tree.
    connect(trvwMain, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem* item) { item->setExpanded(true); });

    // Refreshes the controls four times a second while the dialog is open, which also catches
    // changes that no page reports.
    idleUpdate_.setInterval(250);
    connect(&idleUpdate_, &QTimer::timeout, this, [this] { UpdateActions(); });
    // Key presses go to the focused child and not to the dialog, so the filter sits on the
    // application. The destructor takes it off again.
    qApp->installEventFilter(this);

    // Creation, in order: the start-up entry, the controls from the file, then the live values
    // the program handed over, the statistics, and the About page.
    general_->ShowStartupEntry();
    FillControls();
    const std::string exchange = ExchangeFile(host_.Settings->FileName());
    if (std::filesystem::exists(exchange)) copy_->LoadFrom(exchange);
    // Drops whatever the filling may have reported as a change, so the dialog opens unmodified and
    // Cancel asks nothing.
    modified_ = false;
    actnApply->setEnabled(false);
    Button3->setEnabled(false);
    about_->FillStatistics();
    trvwMain->expandAll();
    // The selection handler is already connected, so this also brings page 0 to the front and sets
    // its italics.
    trvwMain->setCurrentItem(root);
    about_->StartUptime();
}

TfrmSettings::~TfrmSettings() {
    qApp->removeEventFilter(this);
}

void TfrmSettings::FillControls() {
    for (TSettingsPage* p : pages_)
        p->Fill();
}

void TfrmSettings::ShowPage(int page) {
    // Selecting the tree item is enough, as its handler switches the stack. A number that no item
    // carries leaves the current page.
    for (QTreeWidgetItemIterator it(trvwMain); *it; ++it)
        if ((*it)->data(0, Qt::UserRole).toInt() == page) trvwMain->setCurrentItem(*it);
}

int TfrmSettings::CurrentPage() const {
    return pgcntrlMain->currentIndex();
}

void TfrmSettings::SetModified() {
    modified_ = true;
    ScheduleUpdate();
}

void TfrmSettings::ScheduleUpdate() {
    // Several changes before control returns to the event loop share one update: five calls in a
    // row queue a single timer shot.
    if (updatePending_) return;
    updatePending_ = true;
    QTimer::singleShot(0, this, [this] { UpdateActions(); });
}

void TfrmSettings::UpdateActions() {
    // Cleared before the pages update, so a change reported during the update can queue another
    // pass.
    updatePending_ = false;
    for (TSettingsPage* p : pages_)
        p->UpdateControls();
    actnApply->setEnabled(modified_);
    Button3->setEnabled(modified_);
}

void TfrmSettings::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    UpdateActions();
    idleUpdate_.start();
}

// Makes the edited copies live. The settings are loaded and saved first, then the engine and the
// start-up entry follow, and the program's callbacks come last so that they see the new values.
void TfrmSettings::actnApplyExecute() {
    BusyCursor busy(this);
    TSettings& live = *host_.Settings;
    const std::string settingsExchange = ExchangeFile(live.FileName());
    copy_->SaveAs(settingsExchange);
    live.LoadFrom(settingsExchange);
    live.Save();

    TSmartEngine& liveEngine = *host_.Engine;
    const std::string engineExchange = ExchangeFile(liveEngine.FileName());
    engine_->SaveAs(engineExchange);
    // Both check lists are emptied before loading, so a check deleted in the dialog cannot linger
    // in the live engine.
    liveEngine.CaptionChecks().Clear();
    liveEngine.URLChecks().Clear();
    liveEngine.LoadFrom(engineExchange);
    engine_->Save();

    general_->ApplyStartupEntry();
    // Reached only if nothing above threw; after a failure the dialog still counts as modified and
    // Apply stays available.
    modified_ = false;
    actnApply->setEnabled(false);
    Button3->setEnabled(false);

    if (host_.ApplyLayout) host_.ApplyLayout();
    if (host_.RefreshListPage) host_.RefreshListPage();
    // The hook is given a file name and not the values, so live.Save() has to have run by now.
    if (host_.HookSetSettings) host_.HookSetSettings(live.FileName());
}

void TfrmSettings::btnDefaultClick() {
    if (MessageBoxes::Show(kDefaultQuestion, "Confirmation", MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
        return;
    // Read afresh from the settings file to rescue the counters: a stored count of 40 launches is
    // still 40 after the reset.
    TSettings saved(host_.Settings->FileName(), host_.ProgramFolder, *host_.Platform->registry);
    const std::string defaults = host_.WriteFolder + kDefaultsFile;
    // The defaults file is removed first, so the load below finds no stored values under that
    // name.
    RemoveFile(defaults);
    copy_->LoadFrom(defaults);
    copy_->SetLaunches(saved.Launches());
    copy_->SetBlacklistsKills(saved.BlacklistsKills());
    copy_->SetSmartEngineKills(saved.SmartEngineKills());
    FillControls();
    // Only the copy has been reset so far; Apply or OK makes it live, and Cancel can still discard
    // it.
    SetModified();
}

void TfrmSettings::done(int r) {
    if (server_->Testing()) return; // the test's own wait loop is running on top of this call
    // Asks only when there is something to lose. programEnding_ is set by closeEvent for the
    // length of one close.
    if (r == QDialog::Rejected && modified_ && !programEnding_) {
        if (MessageBoxes::Show(kCancelQuestion, "Confirmation", MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
            return;
    }
    // OK without changes skips the apply step, so no file is written and no callback runs.
    if (r == QDialog::Accepted && modified_) {
        bool applied = false;
        Guarded([&] {
            actnApplyExecute();
            applied = true;
        });
        // The flag stays false if applying did not run to its end. The dialog then remains open
        // with the edits still in it.
        if (!applied) return;
    }
    // Reached once closing is certain; a refused close returns earlier and leaves the timers
    // running.
    idleUpdate_.stop();
    about_->tmrWindowsUptime().stop();
    about_->tmrAnim().stop();
    QDialog::done(r);
}

void TfrmSettings::closeEvent(QCloseEvent* e) {
    // The window frame's close button is the user's Cancel; any other close comes from the
    // program ending (quit, the uninstall run, the session's end), which no question may stop.
    programEnding_ = !e->spontaneous();
    // The base class calls reject(), which leads to done(), so the flag has to be set before this
    // call. It is cleared afterwards because the dialog may stay open, and a later Cancel must ask
    // again.
    QDialog::closeEvent(e);
    programEnding_ = false;
}

bool TfrmSettings::eventFilter(QObject* o, QEvent* e) {
    // Ctrl + a cursor key anywhere in the dialog steers the About page's wave.
    if (e->type() == QEvent::KeyPress && o->isWidgetType() && isVisible() &&
        (o == this || isAncestorOf(static_cast<QWidget*>(o))) && QApplication::activeModalWidget() == this) {
        // Returning true consumes the key, so the focused control does not act on it as well. The
        // modal check above leaves keys alone while a message box is open over the dialog.
        if (about_->WaveKey(static_cast<QKeyEvent*>(e))) return true;
    }
    return QDialog::eventFilter(o, e);
}

} // namespace pw::app
