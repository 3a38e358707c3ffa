/*
 * Asks the user for one line of text in a modal dialog of fixed size. Ask builds the dialog, hands
 * it the help callback, runs it and reads Text only once it was accepted. OK goes through
 * btnOKClick, which keeps an empty field from being accepted, while Cancel rejects at once.
 */
#include "dialogs/FormAddToBlex.h"
#include "ui/DialogParts.h"

#include "ui/MessageBoxes.h"
#include "ui/QtText.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pw::app {

namespace {
const char* const kEmptyRefused = "Your lists cannot contain 'empty' items...\rPlease fill in something or press "
                                  "cancel to close this window without changing anything...";
}

TfrmAddToBlex::TfrmAddToBlex(const std::string& title, const std::string& description, const std::string& text,
                             QWidget* parent)
    : QDialog(parent), offered_(text) {
    setObjectName("frmAddToBlex");
    setWindowTitle(ToQ(title));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setFont(ProgramFont());

    QWidget* pnlTop = MakeTitleBand(this, ToQ(title), DisplayText(description), "lblDescription");

    edtCaption = new QLineEdit(ToQ(text), this);
    edtCaption->setObjectName("edtCaption");
    edtCaption->selectAll();

    auto* btnHelp = new QPushButton("Help", this);
    btnHelp->setObjectName("btnHelp");
    // Push buttons in a QDialog are auto-default unless told otherwise; with this off, Enter goes
    // to OK even while Help or Cancel has the focus.
    btnHelp->setAutoDefault(false);
    auto* btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    auto* btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setAutoDefault(false);
    connect(btnHelp, &QPushButton::clicked, this, [this] {
        // Tested at the click because SetHelp runs after the constructor, and calling an empty
        // std::function throws.
        if (help_) help_();
    });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 12, 12, 12);
    body->setSpacing(12);
    body->addWidget(edtCaption);
    body->addLayout(buttons);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(pnlTop);
    lay->addLayout(body);
    setFixedWidth(420);
    // The hint covers only what the layouts already hold, so the height is taken after the last
    // row is added.
    setFixedHeight(sizeHint().height());
    edtCaption->setFocus();
}

std::string TfrmAddToBlex::Text() const {
    const QString text = edtCaption->text();
    // Untouched text returns the original bytes instead of a second conversion from the field.
    return text == ToQ(offered_) ? offered_ : FromQ(text);
}

void TfrmAddToBlex::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    raise();
    activateWindow();
    edtCaption->setFocus();
    edtCaption->selectAll();
}

void TfrmAddToBlex::btnOKClick() {
    // Only a truly empty field is refused: a single space passes. Returning without accept() keeps
    // the dialog open.
    if (edtCaption->text().isEmpty()) {
        MessageBoxes::Show(kEmptyRefused, "Warning", MsgIcon::Warning);
        return;
    }
    accept();
}

std::optional<std::string> TfrmAddToBlex::Ask(QWidget* parent, const std::string& title, const std::string& description,
                                              const std::string& text, std::function<void()> help) {
    TfrmAddToBlex dlg(title, description, text, parent);
    dlg.SetHelp(std::move(help));
    if (dlg.exec() != QDialog::Accepted) return std::nullopt;
    return dlg.Text();
}

} // namespace pw::app
