/*
 * Asks for a poll question and its answers in a small fixed-size dialog and passes them on as
 * lines of text through a callback. OK runs the accept override, which checks the fields, writes
 * the trimmed answers back and then sends them. The dialog closes only if the callback returns
 * true; otherwise it stays open with the input kept. Cancel closes it without sending.
 */
#include "forum/FormNewPoll.h"

#include "base/TextUtil.h"
#include "ui/DialogParts.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace pw::app {

TfrmNewPoll::TfrmNewPoll(QWidget* parent, Sender send) : QDialog(parent), send_(std::move(send)) {
    setObjectName("frmNewPoll");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setWindowTitle("Popwarden - [Request new poll]");
    setFont(ProgramFont());
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel("[ Poll data ]", this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    column->addWidget(heading);
    auto* question = new QLabel("Poll &question", this);
    edtPollName = new QLineEdit(this);
    edtPollName->setObjectName("edtPollName");
    question->setBuddy(edtPollName);
    column->addWidget(question);
    column->addWidget(edtPollName);
    auto* answers = new QLabel("Poll &answers", this);
    mAnswers = new QPlainTextEdit(this);
    mAnswers->setObjectName("mAnswers");
    mAnswers->setLineWrapMode(QPlainTextEdit::NoWrap);
    mAnswers->setTabChangesFocus(true);
    answers->setBuddy(mAnswers);
    column->addWidget(answers);
    column->addWidget(mAnswers, 1);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton("&OK", QDialogButtonBox::AcceptRole);
    ok->setObjectName("btnOK");
    ok->setDefault(true);
    buttons->addButton("&Cancel", QDialogButtonBox::RejectRole)->setObjectName("btnCancel");
    // accept is virtual, so this connection reaches the checks in TfrmNewPoll::accept.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    setFixedSize(360, 300);
    // Has to follow setFixedSize, because the centre is worked out from the final width and
    // height.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

void TfrmNewPoll::accept() {
    // Returns nothing, so "return refuse(...)" leaves accept without closing the dialog and puts
    // the focus on the field to correct.
    auto refuse = [](const char* text, QWidget* focus) {
        MessageBoxes::Show(text, "Information", MsgIcon::Information);
        focus->setFocus();
    };
    if (Trim(FromQ(edtPollName->text())).empty()) return refuse("You've got to fill in a poll question!", edtPollName);
    const std::string answers = Trim(FromQ(mAnswers->toPlainText()));
    if (answers.empty()) return refuse("You've got to fill in some answers!", mAnswers);
    // SendPollRequest reads the editor again, so the trimmed text must be put back first.
    // Otherwise blank lines around the answers would be sent as answers of their own.
    mAnswers->setPlainText(DisplayText(answers));
    // A single line such as "Yes" gives a size of 1 and is refused.
    if (SplitLines(answers).size() < 2) return refuse("You've got to fill at least 2 answers!", mAnswers);
    if (SendPollRequest()) QDialog::accept();
}

bool TfrmNewPoll::SendPollRequest() {
    std::string lines = FromQ(edtPollName->text());
    // The question is the first line and the answers follow: "Tea?" with "Yes" and "No" becomes
    // "Tea?\r\nYes\r\nNo".
    for (const auto& answer : SplitLines(FromQ(mAnswers->toPlainText())))
        lines += "\r\n" + answer;
    // Without a callback the result is false, so the dialog stays open.
    return send_ && send_(lines);
}

} // namespace pw::app
