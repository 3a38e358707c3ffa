/*
 * Lets the user enter or change one smart engine point item: a matching value, its points and
 * whether it matches as a whole word. Execute fills the fields from an initial entry, runs the
 * dialog modally and gives back the edited entry, or nothing when it was not confirmed. OK goes
 * through btnOKClick, which checks value and points and keeps the dialog open until both pass.
 */
#include "dialogs/FormAddSEP.h"

#include "ui/MessageBoxes.h"
#include "ui/QtText.h"
#include "base/TextUtil.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace pw::app {

namespace {

const char* const kDescription =
    "With this window you can specify how the smart engine point list item should work. Fill in the fields and press "
    "OK to confirm. Click help for more information about filling in this form.";
const char* const kWholeWord = "Whole word";
const char* const kPartialWord = "Partial word";
const char* const kNoValueText = "You have to fill a value!";
// The limits are spelled out here, so the text has to follow kMinPoints and kMaxPoints.
const char* const kBadPointsText = "Invalid value for number of points given (valid are 1 through 999)!";

QGroupBox* Group(const char* title, QWidget* field, QWidget* parent) {
    auto* g = new QGroupBox(title, parent);
    auto* lay = new QVBoxLayout(g);
    // Also makes the group the field's parent in place of the dialog.
    lay->addWidget(field);
    return g;
}

} // namespace

TfrmAddSEP::TfrmAddSEP(QWidget* parent, std::function<void(const std::string&)> showHelp)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      showHelp_(std::move(showHelp)) {
    setObjectName("frmAddSEP");

    auto* lblDescription = new QLabel(kDescription, this);
    lblDescription->setObjectName("lblDescription");
    lblDescription->setWordWrap(true);

    edtValue = new QLineEdit(this);
    edtValue->setObjectName("edtValue");
    // Also shortens a longer value that SetEntry puts in.
    edtValue->setMaxLength(kMaxValueLength);
    // Room for a 0 so that the points check below has something to say (three digits at most).
    spnedtPoints = new QSpinBox(this);
    spnedtPoints->setObjectName("spnedtPoints");
    spnedtPoints->setRange(0, kMaxPoints);
    spnedtPoints->setValue(kMinPoints);
    cmbxType = new QComboBox(this);
    cmbxType->setObjectName("cmbxType");
    // The order matters: SetEntry and Entry take index 0 as whole word.
    cmbxType->addItems({kWholeWord, kPartialWord});

    auto* fields = new QHBoxLayout;
    fields->addWidget(Group("[ Matching value ]", edtValue, this), 3);
    fields->addWidget(Group("[ Points ]", spnedtPoints, this), 1);
    fields->addWidget(Group("[ Type ]", cmbxType, this), 2);

    btnHelp = new QPushButton("Help", this);
    btnHelp->setObjectName("btnHelp");
    // Buttons in a QDialog are auto-default unless told otherwise; with that off, Enter while Help
    // has the focus still presses OK.
    btnHelp->setAutoDefault(false);
    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setAutoDefault(false);
    connect(btnHelp, &QPushButton::clicked, this, [this] {
        if (showHelp_) showHelp_(kAddSEPHelpTopic);
    });
    connect(btnOK, &QPushButton::clicked, this, &TfrmAddSEP::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnHelp);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* lay = new QVBoxLayout(this);
    lay->addWidget(lblDescription);
    lay->addLayout(fields);
    lay->addLayout(buttons);
    // Comes last, since sizeHint depends on the finished layout.
    setFixedSize(460, sizeHint().height());
}

void TfrmAddSEP::SetEntry(const TSmartPointEntry& entry) {
    edtValue->setText(ToQ(entry.Value));
    spnedtPoints->setValue(entry.Points);
    cmbxType->setCurrentIndex(entry.WholeWord ? 0 : 1);
}

TSmartPointEntry TfrmAddSEP::Entry() const {
    // The value goes back as typed, outer blanks included; btnOKClick trims for its emptiness test
    // alone.
    return {FromQ(edtValue->text()), spnedtPoints->value(), cmbxType->currentIndex() == 0};
}

void TfrmAddSEP::btnOKClick() {
    // Both checks run even if the first fails: a blank value with 0 points brings two warnings,
    // and the focus ends on the points.
    bool ok = true;
    if (Trim(FromQ(edtValue->text())).empty()) {
        MessageBoxes::Show(kNoValueText, "Warning", MsgIcon::Warning);
        edtValue->setFocus();
        ok = false;
    }
    const int points = spnedtPoints->value();
    if (points < kMinPoints || points > kMaxPoints) {
        MessageBoxes::Show(kBadPointsText, "Warning", MsgIcon::Warning);
        spnedtPoints->setFocus();
        ok = false;
    }
    if (ok) accept();
}

std::optional<TSmartPointEntry> TfrmAddSEP::Execute(QWidget* parent, const std::string& caption,
                                                    const TSmartPointEntry& initial,
                                                    std::function<void(const std::string&)> showHelp) {
    QPointer<TfrmAddSEP> d = new TfrmAddSEP(parent, std::move(showHelp));
    d->setWindowTitle(ToQ(caption));
    d->SetEntry(initial);
    const int result = d->exec();
    // Null when the parent took the dialog down during exec; there is then nothing left to read or
    // delete.
    if (!d) return std::nullopt;
    std::optional<TSmartPointEntry> entry;
    // Read before the delete, as the entry lives in the dialog's fields.
    if (result == QDialog::Accepted) entry = d->Entry();
    delete d.data();
    return entry;
}

} // namespace pw::app
