/*
 * Builds a small notice with an icon, a text, a check box and an OK button, all laid out in the
 * constructor. The owner shows it and afterwards asks DoNotShowAgain for the choice; the dialog
 * itself stores nothing.
 */
#include "app/mainwindow/FormClose.h"
#include "ui/DialogParts.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace pw::app {

TfrmClose::TfrmClose(bool tray, QWidget* parent) : QDialog(parent) {
    setObjectName("frmClose");
    setWindowTitle("Popwarden");
    setFont(ProgramFont());

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
    auto* lblText = new QLabel(
        tray ? "This action will result in Popwarden *NOT* being shut down! In stead, Popwarden will keep running "
               "silently in the background! Double or right click the icon in the system tray for more options!"
             // This desktop has no system tray: the window goes to the task bar instead.
             : "This action will result in Popwarden *NOT* being shut down! In stead, Popwarden will keep running "
               "minimized on the task bar! Use \"Close application\" in the File menu to shut it down.",
        this);
    lblText->setObjectName("lblText");
    lblText->setWordWrap(true);
    // The one widget kept in a member, because its state is read after the dialog closes. Like the
    // others it belongs to the dialog and is deleted with it.
    chckbxDontShow = new QCheckBox("&Do not show this message again", this);
    chckbxDontShow->setObjectName("chckbxDontShow");
    auto* btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(lblText, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(chckbxDontShow, 1);
    bottom->addWidget(btnOK);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top);
    lay->addLayout(bottom);
    // The fixed width makes the long text wrap, leaving the height to the layout.
    setFixedWidth(380);
}

// Reports the box however the dialog was closed, so it must be read while the dialog object still
// exists.
bool TfrmClose::DoNotShowAgain() const {
    return chckbxDontShow->isChecked();
}

} // namespace pw::app
