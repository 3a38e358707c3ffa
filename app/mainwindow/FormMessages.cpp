/*
 * Shows a list of queued text entries one at a time in a fixed-size dialog with First, Previous,
 * Next and Last buttons. Each button only triggers its action; the actions all go through
 * ShowEntry, which checks the index, fills the text and the counter label, stores the position and
 * has UpdateButtons set which actions are enabled.
 */
#include "app/mainwindow/FormMessages.h"
#include "ui/DialogParts.h"

#include "ui/QtText.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pw::app {

namespace {

QPushButton* BoundButton(QAction* a, QWidget* parent, const char* name) {
    auto* b = new QPushButton(a->text(), parent);
    b->setObjectName(name);
    b->setEnabled(a->isEnabled());
    QObject::connect(b, &QPushButton::clicked, a, &QAction::trigger);
    // A push button does not follow its action by itself, so the enabled state is copied on every
    // change. Passing b as context ends the connection when the button is destroyed.
    QObject::connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
    return b;
}

} // namespace

TfrmMessages::TfrmMessages(std::vector<std::string> entries, QWidget* parent)
    : QDialog(parent), entries_(std::move(entries)) {
    setObjectName("frmMessages");
    // Closing deletes the dialog, so it must be created with new and not used after it closes.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Popwarden [Messages while you were away]");
    setFont(ProgramFont());
    setFixedSize(546, 398);

    mText = new QPlainTextEdit(this);
    mText->setObjectName("mText");
    mText->setReadOnly(true);
    mText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette pal = mText->palette();
    pal.setColor(QPalette::Base, pal.color(QPalette::Button));
    mText->setPalette(pal);

    lblMessage = new QLabel(this);
    lblMessage->setObjectName("lblMessage");

    actnFirst = new QAction("|< &First", this);
    actnFirst->setObjectName("actnFirst");
    actnPrevious = new QAction("< &Previous", this);
    actnPrevious->setObjectName("actnPrevious");
    actnNext = new QAction("&Next >", this);
    actnNext->setObjectName("actnNext");
    actnLast = new QAction("&Last >|", this);
    actnLast->setObjectName("actnLast");
    connect(actnFirst, &QAction::triggered, this, [this] { ShowEntry(0); });
    connect(actnPrevious, &QAction::triggered, this, [this] { ShowEntry(current_ - 1); });
    connect(actnNext, &QAction::triggered, this, [this] { ShowEntry(current_ + 1); });
    connect(actnLast, &QAction::triggered, this, [this] { ShowEntry(Count() - 1); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lblMessage, 1);
    buttons->addWidget(BoundButton(actnFirst, this, "btnFirst"));
    buttons->addWidget(BoundButton(actnPrevious, this, "btnPrevious"));
    buttons->addWidget(BoundButton(actnNext, this, "btnNext"));
    buttons->addWidget(BoundButton(actnLast, this, "btnLast"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(mText, 1);
    lay->addLayout(buttons);

    if (!entries_.empty()) ShowEntry(0);
    // Needed for an empty list, where ShowEntry was not called and the actions would keep their
    // default enabled state.
    UpdateButtons();
}

// An index out of range leaves the display and current_ untouched. A '|' in an entry marks a line
// break: "a|b" shows as two lines.
void TfrmMessages::ShowEntry(int index) {
    if (index < 0 || index >= Count()) return;
    std::string text;
    for (char c : entries_[std::size_t(index)]) {
        if (c == '|')
            text += "\r\n";
        else
            text += c;
    }
    mText->setPlainText(DisplayText(text));
    lblMessage->setText(QString("Currently viewing message %1 of %2").arg(index + 1).arg(Count()));
    current_ = index;
    UpdateButtons();
}

// With three entries and current_ at 2, Next and Last are off (2 < 2 is false) while First and
// Previous stay on.
void TfrmMessages::UpdateButtons() {
    actnFirst->setEnabled(current_ > 0);
    actnPrevious->setEnabled(current_ > 0);
    actnNext->setEnabled(current_ < Count() - 1);
    actnLast->setEnabled(current_ < Count() - 1);
}

void TfrmMessages::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    ShowEntry(0);
}

void TfrmMessages::changeEvent(QEvent* e) {
    QDialog::changeEvent(e);
    // Each time the window becomes active again, the view returns to the first entry.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) ShowEntry(0);
}

} // namespace pw::app
