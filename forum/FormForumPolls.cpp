// The poll pages of the forum window: the active poll with its answer buttons and the vote,
// the results of any poll as bars, and the notice about new polls.

#include "forum/FormForum.h"

#include "base/DateTime.h"
#include "base/TextUtil.h"
#include "core/Settings.h"
#include "forum/FormNewPoll.h"
#include "net/ConnectionThread.h"
#include "system/HelpTopics.h"
#include "ui/Hints.h"
#include "ui/MessageBoxes.h"
#include "ui/PwApplication.h"
#include "ui/QtText.h"

#include <QAction>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace pw::app {

namespace {

// Stands for "no poll" wherever a poll index is carried: as the item data of the placeholder
// entry, for a missing row and for an empty combo box. Being negative, it can't match a real index
// and fails the range check in cmbxPollsClick.
constexpr int kNoPoll = -1;

// Gives the scroll area its inner widget, which the area then owns. The caller puts a layout on
// it, and the filling methods reach both again through area->widget() and its layout(). The
// resizable setting makes the content follow the width of the viewport, which the word-wrapped
// question needs.
QWidget* ScrollContent(QScrollArea* area) {
    auto* content = new QWidget;
    content->setObjectName("content");
    area->setWidget(content);
    area->setWidgetResizable(true);
    return content;
}

// Removes the controls a poll put into the box ("dyn..." in any letter case).
void FreeDynamicControls(QWidget* box) {
    // findChildren returns a finished list, so deleting inside the loop doesn't disturb the walk.
    // Only direct children are taken: a nested control dies with its parent and would be left
    // dangling in the list. "dyn0" and "dynATP" go, while "lblPollQQ" and the layout stay.
    for (QWidget* w : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->objectName().left(3).toUpper() == "DYN") delete w;
}

// Both question labels use this text and are set to plain text, so markup characters in a question
// show as they are.
QString AddedText(const TPoll& poll) {
    return ToQ(poll.Question + " (added " + FormatDateTime("mmmm dd, yyyy", poll.Added) + ")");
}

// The total is a 64-bit number, but QProgressBar counts in int. Negative values become 0 and
// larger ones stop at INT_MAX: 3000000000 gives 2147483647.
int Clamp(std::int64_t v) {
    return static_cast<int>(std::clamp<std::int64_t>(v, 0, INT_MAX));
}

// Enter on the poll list activates the selected poll.
class TEnterFilter : public QObject {
  public:
    // The parent owns the filter, so it lives exactly as long as the list it is installed on.
    TEnterFilter(QObject* parent, std::function<void()> onEnter) : QObject(parent), onEnter_(std::move(onEnter)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                onEnter_();
                // Consumes the key, so the tree doesn't handle the same press a second time.
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }

  private:
    std::function<void()> onEnter_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The pages

void TfrmForum::BuildPollPages() {
    tbshtPolls = new QWidget(pgcntrlMain);
    tbshtPolls->setObjectName("tbshtPolls");
    auto* column = new QVBoxLayout(tbshtPolls);
    column->setContentsMargins(2, 2, 2, 2);
    pgcntrlPolls = new QTabWidget(tbshtPolls);
    pgcntrlPolls->setObjectName("pgcntrlPolls");
    // Both pages are created without a parent; addTab below hands them over to the tab widget.
    tbshtActivePoll = BuildActivePollPage();
    tbshtBrowsePolls = BuildBrowsePollsPage();
    pgcntrlPolls->addTab(tbshtActivePoll, "Active poll");
    pgcntrlPolls->addTab(tbshtBrowsePolls, "Browse polls");
    column->addWidget(pgcntrlPolls);
    pgcntrlMain->addTab(tbshtPolls, "Polls");
}

// The href only makes the text a link, so that linkActivated fires; its target is ignored. Both
// poll pages get such a label, and both lead to lblRequestClick.
QLabel* TfrmForum::MakeRequestLabel(QWidget* parent, const char* name) {
    auto* l = new QLabel("<a href=\"request\">Request a new poll...</a>", parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::RichText);
    l->setCursor(Qt::PointingHandCursor);
    l->setFocusPolicy(Qt::TabFocus);
    connect(l, &QLabel::linkActivated, this, [this] { Guarded([this] { lblRequestClick(); }); });
    return l;
}

QWidget* TfrmForum::BuildActivePollPage() {
    auto* page = new QWidget;
    page->setObjectName("tbshtActivePoll");
    auto* row = new QHBoxLayout(page);

    auto* group = new QGroupBox("Current poll", page);
    auto* column = new QVBoxLayout(group);
    lblActivePollQ = new QLabel(group);
    lblActivePollQ->setObjectName("lblActivePollQ");
    // The question is poll data, so Qt must not guess that it is rich text and interpret tags in
    // it.
    lblActivePollQ->setTextFormat(Qt::PlainText);
    lblActivePollQ->setWordWrap(true);
    QFont bold = lblActivePollQ->font();
    bold.setBold(true);
    lblActivePollQ->setFont(bold);
    QPalette blue = lblActivePollQ->palette();
    blue.setColor(QPalette::WindowText, Qt::blue);
    lblActivePollQ->setPalette(blue);
    column->addWidget(lblActivePollQ);
    grpbxAns = new QScrollArea(group);
    grpbxAns->setObjectName("grpbxAns");
    auto* answers = ScrollContent(grpbxAns);
    // ShowAnswerButtons adds its radio buttons to this layout through box->layout(), so it has to
    // exist before the first poll is shown. The top alignment keeps a few answers together instead
    // of spreading them over the height.
    auto* answersColumn = new QVBoxLayout(answers);
    answersColumn->setAlignment(Qt::AlignTop);
    answersColumn->setSpacing(2);
    column->addWidget(grpbxAns, 2);
    auto* why = new QLabel("[Why do you vote this?]", group);
    column->addWidget(why);
    mVotereason = new QPlainTextEdit(group);
    mVotereason->setObjectName("mVotereason");
    why->setBuddy(mVotereason);
    mVotereason->setMaximumHeight(70);
    LimitLength(mVotereason, kMaxReasonLength);
    column->addWidget(mVotereason);
    btnVote = new QPushButton("&Vote", group);
    btnVote->setObjectName("btnVote");
    connect(btnVote, &QPushButton::clicked, this, [this] { Guarded([this] { btnVoteClick(); }); });
    column->addWidget(btnVote, 0, Qt::AlignRight);
    row->addWidget(group, 3);

    auto* side = new QVBoxLayout;
    lstvwPolls = new QTreeWidget(page);
    lstvwPolls->setObjectName("lstvwPolls");
    lstvwPolls->setColumnCount(1);
    lstvwPolls->setHeaderLabels({"Select a poll (double-click)"});
    lstvwPolls->setRootIsDecorated(false);
    // With a stretched last section the column would be fitted to the view. Switched off, the
    // width worked out in FillPollLists holds and long questions can be scrolled sideways.
    lstvwPolls->header()->setStretchLastSection(false);
    lstvwPolls->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    connect(lstvwPolls, &QTreeWidget::itemDoubleClicked, this, [this] { Guarded([this] { lstvwPollsDblClick(); }); });
    // Enter takes the same path as a double-click, which works because lstvwPollsDblClick reads
    // the current row and not a clicked one.
    lstvwPolls->installEventFilter(new TEnterFilter(lstvwPolls, [this] { Guarded([this] { lstvwPollsDblClick(); }); }));
    side->addWidget(lstvwPolls, 1);
    lblRequest = MakeRequestLabel(page, "lblRequest");
    side->addWidget(lblRequest);
    auto* help = new QPushButton("Help", page);
    help->setObjectName("btnHelpActivePoll");
    connect(help, &QPushButton::clicked, this, [this] { actnHelpPollExecute(); });
    side->addWidget(help, 0, Qt::AlignRight);
    row->addLayout(side, 2);
    return page;
}

QWidget* TfrmForum::BuildBrowsePollsPage() {
    auto* page = new QWidget;
    page->setObjectName("tbshtBrowsePolls");
    auto* column = new QVBoxLayout(page);
    auto* group = new QGroupBox("Results from previous polls", page);
    auto* inner = new QVBoxLayout(group);
    auto* select = new QHBoxLayout;
    auto* selectLabel = new QLabel("Select poll", group);
    select->addWidget(selectLabel);
    cmbxPolls = new QComboBox(group);
    cmbxPolls->setObjectName("cmbxPolls");
    // Sizes the box by the minimum length of 20 characters and not by its longest entry, so a long
    // question can't widen the window.
    cmbxPolls->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    cmbxPolls->setMinimumContentsLength(20);
    selectLabel->setBuddy(cmbxPolls);
    // The activated signal comes from a choice by the user, not from setCurrentIndex. Code that
    // changes the index itself must therefore call cmbxPollsClick afterwards to redraw the
    // results.
    connect(cmbxPolls, &QComboBox::activated, this, [this] { Guarded([this] { cmbxPollsClick(); }); });
    select->addWidget(cmbxPolls, 1);

    auto* bar = new QToolBar(group);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Creates one navigation action and stores it in the member passed by reference. `target` is a
    // function and not a number because the wanted index depends on the box at the moment of the
    // click.
    auto nav = [this, bar](QAction*& a, const char* name, const char* caption, const char* hint,
                           std::function<int()> target) {
        a = new QAction(caption, this);
        a->setObjectName(name);
        SetHint(a, hint);
        connect(a, &QAction::triggered, this, [this, target] {
            const int i = target();
            // Drops steps past either end: "Previous" on the first entry asks for -1, "Next" on
            // the last of 5 entries asks for 5. With an empty box even "First" fails, as 0 >= 0.
            if (i < 0 || i >= cmbxPolls->count()) return;
            cmbxPolls->setCurrentIndex(i);
            Guarded([this] { cmbxPollsClick(); });
            UpdateActions();
        });
        bar->addAction(a);
    };
    nav(actnFirstPoll, "actnFirstPoll", "|<", "First poll", [] { return 0; });
    nav(actnPreviousPoll, "actnPreviousPoll", "<", "Previous poll", [this] { return cmbxPolls->currentIndex() - 1; });
    nav(actnNextPoll, "actnNextPoll", ">", "Next poll", [this] { return cmbxPolls->currentIndex() + 1; });
    nav(actnLastPoll, "actnLastPoll", ">|", "Last poll", [this] { return cmbxPolls->count() - 1; });
    select->addWidget(bar);
    inner->addLayout(select);

    scrlbxAnswers = new QScrollArea(group);
    scrlbxAnswers->setObjectName("scrlbxAnswers");
    auto* content = ScrollContent(scrlbxAnswers);
    // Row 0 holds the question across both columns, and ShowPollResults fills the rows from 1 on.
    // Column 0 takes the spare width, so the bars grow with the window while the numbers in column
    // 1 keep their natural size.
    auto* grid = new QGridLayout(content);
    grid->setAlignment(Qt::AlignTop);
    grid->setColumnStretch(0, 1);
    lblPollQQ = new QLabel(content);
    lblPollQQ->setObjectName("lblPollQQ");
    lblPollQQ->setTextFormat(Qt::PlainText);
    lblPollQQ->setWordWrap(true);
    QFont bold = lblPollQQ->font();
    bold.setBold(true);
    lblPollQQ->setFont(bold);
    grid->addWidget(lblPollQQ, 0, 0, 1, 2);
    inner->addWidget(scrlbxAnswers, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(MakeRequestLabel(group, "lblRequest2"));
    bottom->addStretch(1);
    auto* help = new QPushButton("Help", group);
    help->setObjectName("btnHelpBrowsePolls");
    connect(help, &QPushButton::clicked, this, [this] { actnHelpPollExecute(); });
    bottom->addWidget(help);
    inner->addLayout(bottom);
    column->addWidget(group);
    return page;
}

// ---------------------------------------------------------------------------------------------
// Filling

void TfrmForum::FillPollLists() {
    // Parsing comes first, since the default index, the count and the poll references below are
    // all taken from its result. Without a clock function the default poll is looked up for the
    // time 0.0.
    polls_->Parse();
    polls_->SetCurrent(polls_->DefaultPollIndex(p_.now ? p_.now() : 0.0));
    ShowActivePoll(polls_->CurrentPoll());

    cmbxPolls->clear();
    if (polls_->Count() > 0) {
        int number = 1;
        // The visible number and the stored index can differ. If the second of three polls has no
        // question, the box shows "1." with data 0 and "2." with data 2. Everything that goes from
        // an entry back to a poll must use the data, never the number or the position.
        for (int i = 0; i < polls_->Count(); ++i) {
            const TPoll& poll = polls_->Items(i);
            if (poll.Question.empty()) continue;
            cmbxPolls->addItem(ToQ(IntToStr(number) + ". " + poll.Question), i);
            if (i == polls_->Current()) cmbxPolls->setCurrentIndex(cmbxPolls->count() - 1);
            ++number;
        }
    } else {
        // The placeholder carries kNoPoll, so choosing it shows the "No polls available!" text
        // instead of a poll.
        cmbxPolls->addItem("(there aren't any polls yet!)", kNoPoll);
    }

    // Holds back repainting until all rows and the column width are set.
    lstvwPolls->setUpdatesEnabled(false);
    lstvwPolls->clear();
    // Starts from the present width, so a refresh can widen the column but doesn't shrink it.
    int widest = lstvwPolls->columnWidth(0);
    const QFontMetrics metrics(lstvwPolls->font());
    for (int i = 0; i < cmbxPolls->count(); ++i) {
        // The list is copied from the combo box, texts and poll indexes alike, so both offer the
        // same polls in the same order and skip the same ones.
        auto* row = new QTreeWidgetItem(lstvwPolls, {cmbxPolls->itemText(i)});
        row->setData(0, Qt::UserRole, cmbxPolls->itemData(i));
        // The "XXX" is measured along with the text to leave room for the margins of the cell.
        widest = std::max(widest, metrics.horizontalAdvance(cmbxPolls->itemText(i) + "XXX"));
    }
    lstvwPolls->setColumnWidth(0, widest);
    lstvwPolls->setUpdatesEnabled(true);
    SelectPollItem(polls_->Current());
    // Setting the index in code doesn't emit activated, so the results are drawn by this direct
    // call.
    cmbxPollsClick();
}

// Shows a poll on the voting page. The callers here make it the current poll first: the row to
// mark is looked up through polls_->Current(), and btnVoteClick later votes in
// polls_->CurrentPoll(), neither of them through `poll`.
void TfrmForum::ShowActivePoll(TPoll* poll) {
    if (!poll) {
        lblActivePollQ->setText("There are no polls active at the moment...");
        return;
    }
    lblActivePollQ->setText(AddedText(*poll));
    ShowAnswerButtons(*poll);
    // The row of the active poll gets the focus mark.
    for (int i = 0; i < lstvwPolls->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lstvwPolls->topLevelItem(i);
        if (PollOfRow(row) == polls_->Current()) lstvwPolls->setCurrentItem(row);
    }
}

// Replaces the buttons of the previous poll. The new ones share one parent, which makes Qt treat
// them as one exclusive group, so at most one is checked.
void TfrmForum::ShowAnswerButtons(const TPoll& poll) {
    QWidget* box = grpbxAns->widget();
    FreeDynamicControls(box);
    for (int i = 0; i < poll.Answers.Count(); ++i) {
        const TVote& answer = poll.Answers.Items(i);
        auto* b = new QRadioButton(ToQ(answer.AnswerText), box);
        b->setObjectName(QString("dyn%1").arg(i));
        // btnVoteClick reads the ID back from this property, so the vote doesn't depend on the
        // position or the text of the button.
        b->setProperty("AnswerID", answer.AnswerID);
        box->layout()->addWidget(b);
    }
}

void TfrmForum::ShowPollResults(TPoll* poll) {
    QWidget* box = scrlbxAnswers->widget();
    // Clears before the null check, so the "No polls available!" text doesn't stand above the bars
    // of an earlier poll.
    FreeDynamicControls(box);
    if (!poll) {
        lblPollQQ->setText("No polls available!");
        return;
    }
    lblPollQQ->setText(AddedText(*poll));
    auto* grid = static_cast<QGridLayout*>(box->layout());
    const std::int64_t total = poll->Answers.TotalVotes();
    // Makes one result label. The names passed in must start with "dyn", or FreeDynamicControls
    // would leave the label behind at the next call.
    auto label = [box](const QString& name, const QString& text, bool bold, Qt::Alignment align) {
        auto* l = new QLabel(box);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        l->setText(text);
        l->setAlignment(align);
        if (bold) {
            QFont f = l->font();
            f.setBold(true);
            l->setFont(f);
        }
        return l;
    };
    // Each answer takes two rows, text and vote count above, bar and percentage below. Answer i
    // sits in rows 1 + 2i and 2 + 2i, so with 3 answers the total lands in row 7.
    int gridRow = 1;
    for (int i = 0; i < poll->Answers.Count(); ++i) {
        const TVote& v = poll->Answers.Items(i);
        const QString n = QString("dynA%1").arg(i);
        grid->addWidget(label(n + "L1", ToQ(v.AnswerText), false, Qt::AlignLeft), gridRow, 0);
        grid->addWidget(label(n + "L3", QString::number(v.Votes) + " votes", false, Qt::AlignRight), gridRow, 1);
        auto* bar = new QProgressBar(box);
        bar->setObjectName(n + "G");
        bar->setTextVisible(false);
        bar->setFixedHeight(13);
        bar->setRange(0, Clamp(total));
        // The bar runs from 0 to the total, so 3 of 12 votes fill a quarter. QProgressBar ignores
        // a value outside its range, hence the limit to the maximum.
        bar->setValue(std::min(Clamp(v.Votes), Clamp(total)));
        QPalette pal = bar->palette();
        // Highlight colours the filled part; Base, the empty part, takes the button colour to
        // blend in with the page.
        pal.setColor(QPalette::Highlight, QColor(0, 0, 128));
        pal.setColor(QPalette::Base, pal.color(QPalette::Button));
        bar->setPalette(pal);
        grid->addWidget(bar, gridRow + 1, 0);
        grid->addWidget(label(n + "L2", ToQ(VotePercentText(v.Votes, total)), true, Qt::AlignRight), gridRow + 1, 1);
        gridRow += 2;
    }
    grid->addWidget(label("dynATP", ToQ("Total: " + IntToStr(total) + " votes (100%)"), true, Qt::AlignRight),
                    gridRow, 0, 1, 2);
}

// Returns the index into polls_ stored with the row, not the row's own position, which differs
// once a poll without a question has been skipped.
int TfrmForum::PollOfRow(QTreeWidgetItem* row) const {
    return row ? row->data(0, Qt::UserRole).toInt() : kNoPoll;
}

// The list items carry their poll, so a poll without a question (missing from the lists) does
// not shift the others.
void TfrmForum::SelectPollItem(int pollIndex) {
    const int item = cmbxPolls->findData(pollIndex);
    // findData gives -1 for a poll that isn't in the box; the selection then stays as it was.
    if (item >= 0) cmbxPolls->setCurrentIndex(item);
}

// Draws the results of the selected entry. It serves the user's choice, the navigation actions, a
// refresh and a vote alike, and ends by updating the actions, whose state can depend on the new
// position.
void TfrmForum::cmbxPollsClick() {
    const int poll = cmbxPolls->currentIndex() >= 0 ? cmbxPolls->currentData().toInt() : kNoPoll;
    // The range check turns the placeholder and an empty box into a null poll, which
    // ShowPollResults answers with its own text.
    ShowPollResults(poll >= 0 && poll < polls_->Count() ? &polls_->Items(poll) : nullptr);
    UpdateActions();
}

void TfrmForum::lstvwPollsDblClick() {
    QTreeWidgetItem* row = lstvwPolls->currentItem();
    if (!row) return;
    // This changes the poll that the Vote button works on, not just the display.
    polls_->SetCurrent(PollOfRow(row));
    ShowActivePoll(polls_->CurrentPoll());
}

void TfrmForum::actnHelpPollExecute() {
    // Both Help buttons come here, so the topic is chosen by the tab in front.
    ShowHelp(pgcntrlPolls->currentWidget() == tbshtActivePoll ? help::kActivePoll : help::kBrowsingPolls);
}

// ---------------------------------------------------------------------------------------------
// Voting and new polls

void TfrmForum::btnVoteClick() {
    QRadioButton* checked = nullptr;
    for (auto* b : grpbxAns->widget()->findChildren<QRadioButton*>())
        if (b->isChecked()) checked = b;
    TPoll* poll = polls_->CurrentPoll();
    // A missing poll ends in the same message as a missing choice; past this point both pointers
    // are set.
    if (!checked || !poll) {
        MessageBoxes::Show("You have to click on one of the radio buttons to select an answer before you can cast "
                           "your vote!",
                           "Information", MsgIcon::Information);
        return;
    }
    const std::int32_t answerID = checked->property("AnswerID").toInt();
    // The request is a list of lines: poll ID, answer ID, then the reason line by line. Poll 7,
    // answer 3 and the reason "Fast" and "Small" on two lines give "7\r\n3\r\nFast\r\nSmall". An
    // empty reason box must not move the two IDs from the front.
    std::string parameter = IntToStr(poll->PollID) + "\r\n" + IntToStr(answerID);
    for (const auto& line : SplitLines(FromQ(mVotereason->toPlainText())))
        parameter += "\r\n" + line;
    if (ConnectionThread) return; // another request runs: the vote is dropped
    if (!RunRequest(kKindVote, parameter)) return;
    // The answer found by its ID: the IDs need not follow the order of the poll text.
    if (VoteAccepted)
        if (TVote* v = poll->Answers.FindAnswer(answerID)) ++v->Votes;
    // The reason is cleared only after a successful request, so a failed one leaves the text for
    // another try. An accepted vote has already been added to the local count above, which must
    // happen before the results are redrawn below.
    if (RequestSucceeded) mVotereason->clear();
    // Brings the box to the poll just voted in, since the user may have left it on another one.
    SelectPollItem(polls_->Current());
    cmbxPollsClick();
    pgcntrlPolls->setCurrentWidget(tbshtBrowsePolls);
}

void TfrmForum::lblRequestClick() {
    TfrmNewPoll dialog(this, [this](const std::string& lines) {
        // The dialog calls this while it is still open. Returning false keeps it open with the
        // text in place, both when another request holds the connection and when the server
        // doesn't answer with result 1.
        if (!p_.client || ConnectionThread) return false;
        if (!RunRequest(kKindRequestPoll, lines)) return false;
        return ThreadReport.PollResult == 1;
    });
    dialog.exec();
}

void TfrmForum::CheckNewPolls() {
    if (!p_.settings) return;
    const int old = p_.settings->LastPollCount();
    const int now = polls_->Count();
    // An equal or smaller count passes silently and leaves the stored count alone, so this method
    // only ever raises it.
    if (old >= now) return;
    // Stored before the question is asked, so the same polls are announced once, whatever the
    // answer. With 3 stored and 5 loaded, d is 2, the plural text appears and 5 is saved.
    p_.settings->SetLastPollCount(now);
    p_.settings->Save();
    const int d = now - old;
    const std::string question =
        d == 1 ? "There is a new poll available!\rWould you like to go to the poll tabsheet and vote in this poll?"
               : "There are " + IntToStr(d) +
                     " new polls available since you last opened the .VERO module!\rWould you like to go to the poll "
                     "tabsheet and activate the most recent?";
    if (MessageBoxes::Show(question, "Confirmation", MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes) return;
    ShowPage(tbshtPolls);
    pgcntrlPolls->setCurrentWidget(tbshtActivePoll);
    // The last index counts as the most recent poll: with 5 polls, index 4 becomes the active one.
    polls_->SetCurrent(now - 1);
    ShowActivePoll(polls_->CurrentPoll());
}

} // namespace pw::app
