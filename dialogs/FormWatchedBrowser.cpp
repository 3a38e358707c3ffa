/*
 * Edits one watched browser in five text fields. The constructor fills them from the record it is
 * given and does not hold on to that record; Browser builds a new one from the fields whenever it
 * is asked. OK runs the check on that same result, so what was checked is what the caller reads
 * after the dialog is accepted.
 */
#include "dialogs/FormWatchedBrowser.h"

#include "base/TextUtil.h"
#include "core/Settings.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace pw::app {

namespace {

// Setting the limit also cuts text already in the field, so a value longer than 200 characters is
// shortened as soon as the dialog opens.
QLineEdit* Field(QWidget* parent, const char* name, const std::string& value) {
    auto* e = new QLineEdit(ToQ(value), parent);
    e->setObjectName(name);
    e->setMaxLength(200);
    return e;
}

} // namespace

// The flag changes only the window title; filling and checking are the same for a new and an
// existing browser.
TfrmWatchedBrowser::TfrmWatchedBrowser(const platform::TWatchedBrowser& b, bool adding, QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmWatchedBrowser");
    setWindowTitle(adding ? "Add browser" : "Edit browser");
    edtName = Field(this, "edtName", b.Name);
    edtInstance = Field(this, "edtInstance", b.Instance);
    edtClass = Field(this, "edtClass", b.Class);
    edtSuffix = Field(this, "edtSuffix", b.Suffix);
    edtCommand = Field(this, "edtCommand", b.Command);
    edtCommand->setToolTip("Started with --new-window and the address to restore a window");

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow("&Name:", edtName);
    form->addRow("Window class &instance:", edtInstance);
    form->addRow("Window &class:", edtClass);
    form->addRow("Caption &suffix:", edtSuffix);
    form->addRow("Co&mmand:", edtCommand);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Must lead to this class's accept, where the check is, and not straight to closing the
    // dialog.
    connect(buttons, &QDialogButtonBox::accepted, this, &TfrmWatchedBrowser::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfrmWatchedBrowser::reject);
    auto* note = new QLabel("The class parts are those of WM_CLASS (xprop shows them). The caption suffix is "
                            "what the browser adds to every page title, with the blank before it, e.g. \" - Chromium\".",
                            this);
    note->setWordWrap(true);
    // Disabled only to give the note the greyed look; it takes no input anyway.
    note->setEnabled(false);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addWidget(note);
    lay->addWidget(buttons);
    setMinimumWidth(420);
    edtName->setFocus();
}

// The values are given by position, so their order here must match that of the record's members.
platform::TWatchedBrowser TfrmWatchedBrowser::Browser() const {
    // The suffix keeps its blanks: they are part of the caption.
    return {Trim(FromQ(edtName->text())), Trim(FromQ(edtInstance->text())), Trim(FromQ(edtClass->text())),
            FromQ(edtSuffix->text()), Trim(FromQ(edtCommand->text()))};
}

// An empty problem text means the browser can be stored. Otherwise the text is shown and the
// dialog stays open with the input intact.
void TfrmWatchedBrowser::accept() {
    if (const std::string problem = WatchedBrowserProblem(Browser()); !problem.empty()) {
        MessageBoxes::Show(problem, "Warning", MsgIcon::Warning);
        return;
    }
    QDialog::accept();
}

} // namespace pw::app
