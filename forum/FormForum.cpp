/*
 * Runs the forum window, which loads messages and polls through a blocking request, lists the
 * threads as an HTML page of links and shows the message whose link is clicked. An outer stack
 * switches between the tabs and the writing page, and inside the writing page a second stack
 * switches between the editor and its preview. The event loop keeps running during a load or a
 * request, so busy_ and loading_ hold off closing and a second refresh. A refresh drops shown_
 * before it rebuilds the items, since shown_ points into them. UpdateActions derives the enabled
 * state of the buttons from these flags and the fields, after each command and on a timer.
 */
#include "forum/FormForum.h"

#include "forum/MessageCodeBar.h"

#include "base/SafeFile.h"
#include "base/TextUtil.h"
#include "core/FieldText.h"
#include "core/ForumContent.h"
#include "core/MarkupTables.h"
#include "core/MessagePage.h"
#include "core/Settings.h"
#include "net/ConnectionThread.h"
#include "system/HelpTopics.h"
#include "ui/DialogParts.h"
#include "ui/Hints.h"
#include "ui/MessageBoxes.h"
#include "ui/PageBrowser.h"
#include "ui/PwApplication.h"
#include "ui/QtText.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QVBoxLayout>

namespace pw::app {

namespace {

// The position in this list is what a posted message carries as its type, and cmbxItemTypeChange
// tests for position 0, so the order must stay as it is.
const char* const kItemTypes[] = {"Bug (errors in program)", "Comment / Other (comments are HIGHLY appreciated)"};
// Severities travel as text, not as positions: a reply looks up its parent's severity here by
// exact match, so rewording an entry makes older messages fall back to kAverage.
const char* const kSeverities[] = {"Very low",     "Low",          "Kinda low",     "Average",
                                   "Kinda high",   "High",         "Very high",     "Extremely high",
                                   "Life or death", "Undefineable high", "(unknown)"};
// Position in kSeverities, counted from 0: entry 3 is "Average".
constexpr int kAverage = 3;
constexpr int kComment = 1;

const char* const kLoadFailed = "Could not retrieve .VERO data! Please try again...";
const char* const kDiscardDraft =
    "You are still writing a message. Close the forum and throw the message away?";

// Lets the main thread run its pending work for a little over 100 ms (the page file may be busy).
void PauseProcessing() {
    QElapsedTimer t;
    t.start();
    // processEvents returns early once nothing is pending, so the loop keeps calling it until the
    // time is up. User input is handled too, so a caller can be re-entered from here.
    while (t.elapsed() < 110)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

void TfrmForum::LimitLength(QPlainTextEdit* edit, int limit) {
    // The edit is also the context object, so the connection ends with it. The limit counts UTF-16
    // units, as QString::size does, so a character outside the basic plane takes two.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, limit] {
        const QString text = edit->toPlainText();
        if (text.size() <= limit) return;
        // setPlainText would emit textChanged again and re-enter this slot. The emission already
        // under way still reaches slots connected later, and they see the shortened text.
        QSignalBlocker block(edit);
        edit->setPlainText(text.left(limit));
        // setPlainText puts the cursor back at the start, and typing would go on there.
        edit->moveCursor(QTextCursor::End);
    });
}

namespace {

QTextBrowser* MakeBrowser(QWidget* parent, const char* name, const std::string& pictureFolder) {
    // The pages hold what others posted: they fetch nothing but the emoticons, which they name
    // relative to the program folder.
    auto* b = new TPageBrowser(parent);
    b->setObjectName(name);
    b->SetPictureFolders({pictureFolder});
    // What the pages ask for and the rich-text engine only takes as a style: cells that keep
    // to one line, links without underline.
    b->document()->setDefaultStyleSheet("td { white-space: nowrap; } a { text-decoration: none; }");
    // The pages write their text in <font size="2">, a step below the document's own size: on
    // the window's 11-pixel font that was 8 pixels. From a base in points, size 2 is 10 points.
    QFont base("Verdana");
    base.setPointSizeF(12.5);
    b->document()->setDefaultFont(base);
    return b;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation (FormCreate)

QAction* TfrmForum::MakeAction(QToolBar* bar, const char* name, const char* caption, const char* hint,
                               std::function<void()> run) {
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    SetHint(a, hint);
    // Commands run through Guarded, and UpdateActions follows at once, so the buttons needn't wait
    // for the next timer tick to show the new state.
    connect(a, &QAction::triggered, this, [this, run = std::move(run)] {
        Guarded(run);
        UpdateActions();
    });
    bar->addAction(a);
    return a;
}

// The window deletes itself on an accepted close, so it must be created with new. The page
// builders come before ShowPage and UpdateActions, which use the widgets and actions they create.
TfrmForum::TfrmForum(Parts parts) : QWidget(nullptr, Qt::Window), p_(std::move(parts)), polls_(new TPolls) {
    setObjectName("frmForum");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Popwarden - [.VERO]");
    QFont f("Verdana");
    f.setPixelSize(11);
    setFont(f);
    resize(kClientWidth, kClientHeight);
    FitOnScreen(this);

    InitMarkupTables();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(4, 4, 4, 4);
    stack_ = new QStackedWidget(this);
    column->addWidget(stack_);
    pgcntrlMain = new QTabWidget(stack_);
    pgcntrlMain->setObjectName("pgcntrlMain");
    stack_->addWidget(pgcntrlMain);
    BuildForumPage();
    BuildPollPages();
    BuildWritePage();
    // Connected after the pages are built, because adding the first tab already emits
    // currentChanged.
    connect(pgcntrlMain, &QTabWidget::currentChanged, this, [this] { PreviewOff(); });
    ShowPage(tbshtForum);
    pgcntrlPolls->setCurrentWidget(tbshtActivePoll);

    // The content object and the client can outlive this window, so the destructor takes back both
    // this hook and the pointer set below.
    if (p_.content) p_.content->ProcessMessages = [] { QCoreApplication::processEvents(); };
    if (p_.client) p_.client->vero = this;

    tmrSaveReads.setObjectName("tmrSaveReads");
    // Only the interval is set here; the timer starts when the window is activated or a refresh
    // ends.
    tmrSaveReads.setInterval(kSaveReadsIntervalMs);
    connect(&tmrSaveReads, &QTimer::timeout, this, [this] { Guarded([this] { tmrSaveReadsTimer(); }); });
    // Like idle-time action updates: the connection slot changes outside this window too.
    updateTimer_.setInterval(250);
    connect(&updateTimer_, &QTimer::timeout, this, [this] { UpdateActions(); });
    updateTimer_.start();
    UpdateActions();
}

TfrmForum::~TfrmForum() {
    tmrSaveReads.stop();
    if (p_.content) {
        // closeEvent saves the marks as well; this covers a window destroyed without being closed.
        p_.content->SaveReadMarks();
        p_.content->ProcessMessages = nullptr;
    }
    // Another window may have registered itself since, and its pointer must stay.
    if (p_.client && p_.client->vero == this) p_.client->vero = nullptr;
}

void TfrmForum::BuildForumPage() {
    tbshtForum = new QWidget(pgcntrlMain);
    tbshtForum->setObjectName("tbshtForum");
    auto* column = new QVBoxLayout(tbshtForum);
    column->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QToolBar(tbshtForum);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Takes the member pointer by reference and fills it in, so UpdateActions can reach the action
    // later.
    auto make = [this, bar](QAction*& a, const char* name, const char* caption, const char* hint,
                            std::function<void()> run) { a = MakeAction(bar, name, caption, hint, std::move(run)); };
    make(actnNewMessage, "actnNewMessage", "New message", "Click here to post a new message in the forum...",
         [this] { actnNewMessageExecute(); });
    make(actnReply, "actnReply", "Reply", "Click here to reply to the selected message...",
         [this] { actnReplyExecute(); });
    make(actnRefresh, "actnRefresh", "Refresh forum", "Click here to refresh the data from the server...",
         [this] { actnRefreshExecute(); });
    bar->addSeparator();
    make(actnHelpForum, "actnHelpForum", "Help", "Open the documentation about the forum...",
         [this] { ShowHelp(help::kTheForum); });
    column->addWidget(bar);

    auto* split = new QSplitter(Qt::Vertical, tbshtForum);
    split->setObjectName("splttrForum");
    split->setChildrenCollapsible(false);
    wbrwsrTree = MakeBrowser(split, "wbrwsrTree", p_.pictureFolder);
    wbrwsrMSG = MakeBrowser(split, "wbrwsrMSG", p_.pictureFolder);
    split->addWidget(wbrwsrTree);
    split->addWidget(wbrwsrMSG);
    // The thread list gets 213 pixels and the message the rest of the client height; the splitter
    // scales both to the space it really has.
    split->setSizes({213, kClientHeight - 213});
    column->addWidget(split, 1);
    connect(wbrwsrTree, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { Guarded([&] { wbrwsrTreeBeforeNavigate2(url.toString()); }); });
    pgcntrlMain->addTab(tbshtForum, "Bugs / Comments");
}

void TfrmForum::BuildWritePage() {
    tbshtWriteMessage = new QWidget(stack_);
    tbshtWriteMessage->setObjectName("tbshtWriteMessage");
    auto* column = new QVBoxLayout(tbshtWriteMessage);
    column->setContentsMargins(2, 2, 2, 2);
    auto* bar = new QToolBar(tbshtWriteMessage);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    auto make = [this, bar](QAction*& a, const char* name, const char* caption, const char* hint,
                            std::function<void()> run) { a = MakeAction(bar, name, caption, hint, std::move(run)); };
    make(actnPreview, "actnPreview", "Preview", "preview the message (so you can see how others will see it)...",
         [this] { actnPreviewExecute(); });
    // Qt treats the main Return key and the keypad Enter as different keys, so each shortcut is
    // given twice.
    actnPreview->setShortcuts({QKeySequence("Ctrl+Shift+Return"), QKeySequence("Ctrl+Shift+Enter")});
    make(actnSendMessage, "actnSendMessage", "Send message", "Send the message and return to the forum...",
         [this] { actnSendMessageExecute(); });
    actnSendMessage->setShortcuts({QKeySequence("Ctrl+Return"), QKeySequence("Ctrl+Enter")});
    bar->addSeparator();
    // The standard edit commands act on the focused field.
    auto edit = [this, bar](const char* name, const char* caption, QKeySequence::StandardKey key,
                            std::function<void(QLineEdit*)> line, std::function<void(QPlainTextEdit*)> plain) {
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut); // the fields handle the keys themselves
        connect(a, &QAction::triggered, this, [line, plain] {
            // Clicking a tool button doesn't take the keyboard focus, so the field being edited is
            // still the focus widget here. With the focus anywhere else, neither cast matches and
            // nothing happens.
            QWidget* w = QApplication::focusWidget();
            if (auto* l = qobject_cast<QLineEdit*>(w)) line(l);
            if (auto* p = qobject_cast<QPlainTextEdit*>(w)) plain(p);
        });
        bar->addAction(a);
    };
    edit("actnCut", "Cut", QKeySequence::Cut, &QLineEdit::cut, &QPlainTextEdit::cut);
    edit("actnCopy", "Copy", QKeySequence::Copy, [](QLineEdit* e) { e->copy(); }, [](QPlainTextEdit* e) { e->copy(); });
    edit("actnPaste", "Paste", QKeySequence::Paste, &QLineEdit::paste, &QPlainTextEdit::paste);
    bar->addSeparator();
    make(actnCancelMessage, "actnCancelMessage", "Cancel",
         "Cancel the message (do not send) and return to the forum...", [this] { actnCancelMessageExecute(); });
    make(actnHelpSendMessage, "actnHelpSendMessage", "Help", "Open the documentation about sending a message...",
         [this] { ShowHelp(help::kTheForum); });
    column->addWidget(bar);

    auto* panel = new QWidget(tbshtWriteMessage);
    auto* form = new QFormLayout(panel);
    form->setContentsMargins(4, 4, 4, 4);
    edtFrom = new QLineEdit(panel);
    edtFrom->setObjectName("edtFrom");
    // The name comes from the settings and is sent as shown, so it can't be changed here; the
    // window colour as background makes that visible.
    edtFrom->setReadOnly(true);
    QPalette grey = edtFrom->palette();
    grey.setColor(QPalette::Base, palette().color(QPalette::Window));
    edtFrom->setPalette(grey);
    cmbxItemType = new QComboBox(panel);
    cmbxItemType->setObjectName("cmbxItemType");
    for (const char* t : kItemTypes)
        cmbxItemType->addItem(t);
    cmbxSeverity = new QComboBox(panel);
    cmbxSeverity->setObjectName("cmbxSeverity");
    for (const char* s : kSeverities)
        cmbxSeverity->addItem(s);
    edtSubject = new QLineEdit(panel);
    edtSubject->setObjectName("edtSubject");
    form->addRow("From", edtFrom);
    form->addRow("&Type", cmbxItemType);
    form->addRow("S&everity", cmbxSeverity);
    form->addRow("&Subject", edtSubject);
    // Connected once both lists are filled: adding the first entry moves the index from -1 to 0
    // and would already call the handler.
    connect(cmbxItemType, &QComboBox::currentIndexChanged, this, [this] { cmbxItemTypeChange(); });
    column->addWidget(panel);

    editStack_ = new QStackedWidget(tbshtWriteMessage);
    mMsgText = new QPlainTextEdit(editStack_);
    // The code bar works on the editor, so mMsgText has to exist before it, although the bar is
    // placed above.
    tlbrCodes = new TMessageCodeBar(mMsgText, p_.pictureFolder, tbshtWriteMessage);
    column->addWidget(tlbrCodes);
    mMsgText->setObjectName("mMsgText");
    QFont courier("Courier New");
    courier.setStyleHint(QFont::Monospace);
    courier.setPixelSize(13);
    mMsgText->setFont(courier);
    mMsgText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Connected before the UpdateActions slot further down. Slots run in the order of connection,
    // so the text is cut to the limit before the buttons are judged by it.
    LimitLength(mMsgText, kMaxMessageLength);
    wbrwsrPreview =
        MakeBrowser(editStack_, "wbrwsrPreview", p_.pictureFolder);
    editStack_->addWidget(mMsgText);
    editStack_->addWidget(wbrwsrPreview);
    column->addWidget(editStack_, 1);
    for (QLineEdit* e : {edtSubject})
        connect(e, &QLineEdit::textChanged, this, [this] { UpdateActions(); });
    connect(mMsgText, &QPlainTextEdit::textChanged, this, [this] { UpdateActions(); });
    stack_->addWidget(tbshtWriteMessage);
}

// ---------------------------------------------------------------------------------------------
// Opening, activation and closing

bool TfrmForum::Open() {
    // The window appears only with data loaded. When false comes back it has not been shown.
    if (!actnRefreshExecute()) return false;
    show();
    return true;
}

bool TfrmForum::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) {
        if (!activated_) {
            activated_ = true;
            // After the activation has been handled: the question is a modal box.
            QTimer::singleShot(0, this, [this] { Guarded([this] { CheckNewPolls(); }); });
        }
        // Starting a running timer begins its interval anew, so each activation postpones the next
        // save. During a request it stays off, and actnRefreshExecute starts it when it ends.
        if (!busy_) tmrSaveReads.start();
    }
    return QWidget::event(e);
}

void TfrmForum::closeEvent(QCloseEvent* e) {
    // A request in progress reports into this window: it closes once the request has ended.
    if (busy_ || loading_) {
        e->ignore();
        return;
    }
    // Only CloseWithoutAsking sets closingQuietly_, and it skips just this question: a running
    // request or load still refuses the close above.
    if (!closingQuietly_ && HasDraft() &&
        MessageBoxes::Show(kDiscardDraft, "Confirmation", MsgIcon::Question, MsgButtons::YesNoDefaultNo) !=
            MsgResult::Yes) {
        e->ignore();
        return;
    }
    if (p_.content) p_.content->SaveReadMarks();
    tmrSaveReads.stop();
    e->accept();
}

void TfrmForum::tmrSaveReadsTimer() {
    // Stopped and restarted around the save, so a full interval passes after the save ends,
    // however long it took.
    tmrSaveReads.stop();
    if (p_.content) p_.content->SaveReadMarks();
    tmrSaveReads.start();
}

void TfrmForum::ShowHelp(const char* topic) {
    if (p_.showHelpTopic) p_.showHelpTopic(topic);
}

// ---------------------------------------------------------------------------------------------
// Loading

void TfrmForum::SetForumRawData(const std::string& text) {
    // Only hands the text over; it is turned into items when actnRefreshExecute calls Parse.
    if (p_.content) p_.content->SetRawData(text);
}
void TfrmForum::SetPollData(const std::string& text) {
    polls_->SetPollData(text);
}
void TfrmForum::SetVoteData(const std::string& text) {
    polls_->SetVoteData(text);
}

bool TfrmForum::RunRequest(std::uint8_t kind, const std::string& parameter) {
    // False here means that nothing was sent: there is no client, or another connection is still
    // open.
    if (!p_.client || ConnectionThread) return false;
    busy_ = true;
    setEnabled(false);
    // The destructor resets the state on return and on an exception alike, so the window can't
    // stay disabled. It also means the window is enabled again when RunRequest returns.
    struct Done {
        TfrmForum* f;
        ~Done() {
            f->busy_ = false;
            f->setEnabled(true);
        }
    } done{this};
    return RunBlockingRequest(*p_.client, kind, parameter);
}

bool TfrmForum::actnRefreshExecute() {
    // A refresh started from the event loop of a running one ends here, before it can touch the
    // half-built tree.
    if (loading_) return false;
    tmrSaveReads.stop();
    // Filling lets the event loop run: nothing in the window may touch the items meanwhile.
    loading_ = true;
    struct Done {
        TfrmForum* f;
        ~Done() {
            f->loading_ = false;
            f->setEnabled(true);
        }
    } done{this};
    bool loaded = false;
    // RequestSucceeded is read only after RunRequest has returned true, since otherwise it would
    // tell of an earlier request.
    const bool arrived = RunRequest(kKindVeroGet, "") && RequestSucceeded;
    // RunRequest has just enabled the window again, but parsing and filling still need it
    // disabled.
    setEnabled(false);
    if (arrived) {
        try {
            // The messages are rebuilt only while their tab is in front; the poll lists are filled
            // whichever tab is current.
            if (pgcntrlMain->currentWidget() == tbshtForum && p_.content) {
                // The tree and the shown message refer to the items about to go.
                shown_ = nullptr;
                trvwTemp.Clear();
                // Each step builds on the one before: items from the raw text, nodes from the
                // items, the order of the nodes, then the page whose links carry node numbers.
                p_.content->Parse();
                p_.content->FillTree(trvwTemp);
                p_.content->OrderThreads(trvwTemp);
                LoadPage(wbrwsrTree, p_.content->BuildThreadPage(trvwTemp));
            }
            FillPollLists();
            loaded = true;
        } catch (const EFieldFormat&) {
            loaded = false;
        }
    }
    setEnabled(true);
    if (!loaded) MessageBoxes::Show(kLoadFailed, "Error", MsgIcon::Error);
    tmrSaveReads.start();
    // Shows the first message of the tree as if its link had been clicked. After a failed request
    // this is the old tree, and with an empty one nothing is shown.
    wbrwsrTreeBeforeNavigate2("MESSAGE:0");
    UpdateActions();
    return loaded;
}

void TfrmForum::LoadPage(QTextBrowser* browser, const std::string& path) {
    // A file that can't be read gives an empty page, not an error.
    auto bytes = ReadFileBytes(path);
    browser->setHtml(ToQ(bytes.value_or(std::string())));
}

bool TfrmForum::wbrwsrTreeBeforeNavigate2(const QString& url) {
    // QUrl writes the scheme in lower case: compare without regard to case.
    if (!url.left(8).toUpper().startsWith("MESSAGE:")) return false; // the pages link nowhere else
    bool ok = false;
    const int index = url.mid(8).toInt(&ok);
    TThreadNode* node = ok ? trvwTemp.Node(index) : nullptr;
    if (!node || !node->Item || !p_.content) return true;
    ShowMessage(node->Item);
    return true;
}

void TfrmForum::ShowMessage(TForumItem* item) {
    // Remembered for actnReplyExecute, which answers the message on view. The pointer doesn't own
    // the item.
    shown_ = item;
    LoadPage(wbrwsrMSG, BuildMessageView(*p_.content, *item, PauseProcessing));
}

// ---------------------------------------------------------------------------------------------
// Writing

void TfrmForum::ShowPage(QWidget* page) {
    // Going to the writing page empties its fields through tbshtWriteMessageShow, so callers must
    // fill them afterwards. Any other page has to be a tab of pgcntrlMain.
    if (page == tbshtWriteMessage) {
        stack_->setCurrentWidget(tbshtWriteMessage);
        tbshtWriteMessageShow();
        return;
    }
    stack_->setCurrentWidget(pgcntrlMain);
    pgcntrlMain->setCurrentWidget(page);
    PreviewOff();
}

bool TfrmForum::Writing() const {
    return stack_->currentWidget() == tbshtWriteMessage;
}

void TfrmForum::CloseWithoutAsking() {
    closingQuietly_ = true;
    close();
}

bool TfrmForum::HasDraft() const {
    // Blanks alone don't count as a draft. A preview does not hide one, because the writing page
    // stays current in the outer stack while it is on.
    return Writing() && (!edtSubject->text().trimmed().isEmpty() || !mMsgText->toPlainText().trimmed().isEmpty());
}

bool TfrmForum::PreviewOn() const {
    return editStack_->currentWidget() == wbrwsrPreview;
}

bool TfrmForum::UserNameGate() {
    // The same test runs before and after the question: "", "  " and "Anonymous" in any case are
    // refused.
    auto passes = [this] {
        const std::string name = p_.settings->Username();
        return UpperCase(name) != "ANONYMOUS" && !Trim(name).empty();
    };
    if (passes()) return true;
    if (MessageBoxes::Show("You do not yet have entered a username. You can only post messages in this forum if you "
                           "set a username...\r\rWould you like to set a username and continue to write your message?",
                           "Confirmation", MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
        return false;
    std::string name = p_.settings->Username();
    if (!p_.client || !p_.client->input ||
        !p_.client->input->InputQuery("Popwarden", "Set your username (used for uploading blacklists)", name)) {
        MessageBoxes::Show("Erhm, no... Cancelling won't help you this time, aborting post...", "Information",
                           MsgIcon::Information);
        return false;
    }
    // Stored before the second test, so the settings keep what was typed even when posting is then
    // refused.
    p_.settings->SetUsername(name);
    p_.settings->Save();
    if (!passes()) {
        MessageBoxes::Show("You still haven't set your username to something reasonable, posting will be cancelled!",
                           "Information", MsgIcon::Information);
        return false;
    }
    return true;
}

void TfrmForum::actnNewMessageExecute() {
    if (!UserNameGate()) return;
    ShowPage(tbshtWriteMessage);
    // Sent as the second line of the request; a reply puts the ID of its parent there.
    parentID_ = 0;
}

void TfrmForum::actnReplyExecute() {
    if (!UserNameGate()) return;
    ShowPage(tbshtWriteMessage);
    if (!shown_) return; // nothing shown yet: a reply starts like a new message
    const TReplyText reply = ReplyText(*shown_);
    edtSubject->setText(ToQ(reply.Subject));
    mMsgText->setPlainText(DisplayText(reply.Text));
    parentID_ = shown_->ID;
    // Types beyond the two in the list are answered as comments: a stored 0 or 1 is kept, while 5
    // becomes 1.
    cmbxItemType->setCurrentIndex(shown_->ItemType <= 1 ? shown_->ItemType : kComment);
    // findText gives -1 for a severity that isn't in the list, and the reply then takes "Average".
    const int severity = cmbxSeverity->findText(ToQ(shown_->Severity), Qt::MatchExactly);
    cmbxSeverity->setCurrentIndex(severity >= 0 ? severity : kAverage);
    // Locked only after the indexes are set: choosing type 0 runs cmbxItemTypeChange, which would
    // enable the severity list again.
    for (QWidget* w : {static_cast<QWidget*>(cmbxItemType), static_cast<QWidget*>(cmbxSeverity)})
        w->setEnabled(false);
    mMsgText->moveCursor(QTextCursor::End);
    mMsgText->setFocus();
}

void TfrmForum::tbshtWriteMessageShow() {
    // An earlier reply may have left both lists disabled, and cmbxItemTypeChange does nothing
    // while the type list is.
    cmbxItemType->setEnabled(true);
    cmbxSeverity->setEnabled(true);
    edtFrom->setText(ToQ(p_.settings ? p_.settings->Username() : std::string()));
    mMsgText->clear();
    cmbxItemType->setCurrentIndex(kComment);
    // Called directly because setCurrentIndex emits no signal when the index was already kComment,
    // and the severity list would stay enabled.
    cmbxItemTypeChange();
    cmbxSeverity->setCurrentIndex(kAverage);
    edtSubject->clear();
    edtSubject->setFocus();
    PreviewOff();
}

void TfrmForum::cmbxItemTypeChange() {
    // A reply keeps both lists disabled whatever the type.
    if (!cmbxItemType->isEnabled()) return;
    // Only bugs let the user choose a severity. The disabled list keeps its entry, and that entry
    // is still sent.
    cmbxSeverity->setEnabled(cmbxItemType->currentIndex() == 0);
}

void TfrmForum::actnCancelMessageExecute() {
    // Asks nothing and leaves the text in the fields; the next visit to the writing page clears
    // it.
    ShowPage(tbshtForum);
}

void TfrmForum::actnSendMessageExecute() {
    if (!actnSendMessage->isEnabled()) return;
    // UpdateActions doesn't look at ConnectionThread for this button, so a connection opened
    // elsewhere is caught here, with the draft kept.
    if (ConnectionThread) {
        MessageBoxes::Show("Cannot send the message (yet), because Popwarden already has a connection with the "
                           "server, please try again in a few seconds!",
                           "Error", MsgIcon::Error);
        return;
    }
    // The fields are told apart by their line alone. A new comment "Hi" gives STORE MESSAGE, 0,
    // the sender, 1, Average, Hi, then the text line by line and EOF.
    std::string request = "STORE MESSAGE\r\n" + IntToStr(parentID_) + "\r\n" + FromQ(edtFrom->text()) + "\r\n" +
                          IntToStr(cmbxItemType->currentIndex()) + "\r\n" + FromQ(cmbxSeverity->currentText()) +
                          "\r\n" + FromQ(edtSubject->text()) + "\r\n";
    // The editor separates lines with a bare line feed, so the text is split and joined again with
    // the line ends of the header.
    for (const auto& line : SplitLines(FromQ(mMsgText->toPlainText())))
        request += line + "\r\n";
    request += "EOF";
    const bool sent = RunRequest(kKindStoreMessage, request) && RequestSucceeded;
    if (sent) {
        // The page changes first, because the refresh rebuilds the messages only if the forum tab
        // is current. After a failure the writing page stays open with its text, ready for another
        // try.
        ShowPage(tbshtForum);
        actnRefreshExecute();
    } else {
        MessageBoxes::Show("Something went wrong with posting your message, please try again...", "Error",
                           MsgIcon::Error);
    }
}

void TfrmForum::PreviewOff() {
    if (editStack_) editStack_->setCurrentWidget(mMsgText);
}

void TfrmForum::actnPreviewExecute() {
    if (!actnPreview->isEnabled()) return;
    // The same command switches both ways: with the preview on, it returns to the editor and its
    // text.
    if (PreviewOn()) {
        PreviewOff();
        mMsgText->setFocus();
        return;
    }
    const std::string folder = p_.content ? p_.content->ProgramFolder() : std::string();
    // Built anew from the current fields each time, so edits made since the last preview show up.
    // Nothing is sent.
    LoadPage(wbrwsrPreview,
             BuildPreview(folder, FromQ(edtFrom->text()), FromQ(mMsgText->toPlainText()), PauseProcessing));
    editStack_->setCurrentWidget(wbrwsrPreview);
}

void TfrmForum::UpdateActions() {
    const bool writing = Writing();
    // Sending and previewing both need a type, a severity and a subject and text that aren't
    // blank.
    const bool complete = cmbxItemType->currentIndex() >= 0 && cmbxSeverity->currentIndex() >= 0 &&
                          !edtSubject->text().trimmed().isEmpty() && !mMsgText->toPlainText().trimmed().isEmpty();
    actnSendMessage->setEnabled(writing && complete && !busy_);
    actnPreview->setEnabled(writing && complete && !busy_);
    actnRefresh->setEnabled(ConnectionThread == nullptr && !busy_ && !loading_);
    // The index is -1 with no poll chosen, which disables all four buttons. With three polls,
    // index 0 allows only next and last, 1 allows all four, and 2 only first and previous.
    const int item = cmbxPolls->currentIndex();
    actnFirstPoll->setEnabled(item > 0);
    actnPreviousPoll->setEnabled(item > 0);
    actnNextPoll->setEnabled(item >= 0 && item < cmbxPolls->count() - 1);
    actnLastPoll->setEnabled(item >= 0 && item < cmbxPolls->count() - 1);
}

} // namespace pw::app
