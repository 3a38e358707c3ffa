/*
 * Asks whether an opened list should be added to the existing one or take its place.
 * AskMergeOrReplace runs the dialog modally and reads Choice only after OK; every other way out
 * becomes Cancel.
 */
#include "dialogs/FormMergeReplace.h"
#include "ui/DialogParts.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

namespace pw::app {

TfrmMergeReplace::TfrmMergeReplace(QWidget* parent) : QDialog(parent) {
    setObjectName("frmMergeReplace");
    setWindowTitle("Popwarden");
    setFont(ProgramFont());

    QWidget* pnlTop = MakeTitleBand(this, "Merge or replace?",
                                    "Would you like to merge the list you are about to open with the already "
                                    "existing list, or would you like to replace the existing list with the list you "
                                    "are about to open?",
                                    "lblText");

    rdbtnMerge = new QRadioButton("&Merge (add the list opened to the list)", this);
    rdbtnMerge->setObjectName("rdbtnMerge");
    // Radio buttons with the same parent exclude each other, so checking one here means exactly
    // one is checked from then on. The preset is the choice that keeps the existing list.
    rdbtnMerge->setChecked(true);
    rdbtnReplace = new QRadioButton("&Replace (replace the existing list with the opened list)", this);
    rdbtnReplace->setObjectName("rdbtnReplace");

    auto* btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    auto* btnCancel = new QPushButton("Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(12, 12, 12, 12);
    body->setSpacing(6);
    body->addWidget(rdbtnMerge);
    body->addWidget(rdbtnReplace);
    body->addSpacing(10);
    body->addLayout(buttons);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(pnlTop);
    lay->addLayout(body);
    setFixedWidth(400);
    setFixedHeight(sizeHint().height());
    // Needs the final size, so it follows the two setFixed calls. On a free area of 1920 x 1040
    // the centre is (959, 519); a 400 x 200 dialog has its own at (199, 99), which puts the corner
    // at (760, 420). Without a screen the position is left alone.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    btnOK->setFocus();
}

TMergeReplace TfrmMergeReplace::Choice() const {
    // Knows only the two radio buttons and cannot report a cancelled dialog, so callers check the
    // result of exec() first.
    return rdbtnReplace->isChecked() ? TMergeReplace::Replace : TMergeReplace::Merge;
}

TMergeReplace AskMergeOrReplace(QWidget* parent) {
    TfrmMergeReplace dlg(parent);
    // Escape and the window's close button reject the dialog too, so they count as Cancel.
    if (dlg.exec() != QDialog::Accepted) return TMergeReplace::Cancel;
    return dlg.Choice();
}

} // namespace pw::app
