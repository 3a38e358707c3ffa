/*
 * Builds and runs the tips dialog. Execute draws a random start index and opens the dialog
 * modally, and every tip change, the first included, goes through ShowTip, which keeps the current
 * index and the label in step. The tip count is taken from TipTexts each time, so the list is the
 * one place to edit when tips are added or removed.
 */
#include "dialogs/FormTips.h"

#include "ui/DialogParts.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace pw::app {

namespace {

// A light bulb for the tips' side band.
QPixmap Bulb() {
    // A new pixmap holds undefined pixels, so it is cleared first. Transparent rather than a
    // colour, so that the grey of the side band shows around the bulb.
    QPixmap pm(48, 64);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient glow(24, 22, 22);
    glow.setColorAt(0, QColor(255, 255, 200));
    glow.setColorAt(1, QColor(250, 210, 40));
    p.setPen(QPen(QColor(120, 90, 0), 1.5));
    p.setBrush(glow);
    p.drawEllipse(QRectF(6, 2, 36, 38));
    p.setBrush(QColor(150, 150, 150));
    p.drawRect(QRectF(16, 40, 16, 14));
    p.setPen(QPen(QColor(90, 90, 90), 1.5));
    for (int y : {44, 48, 52})
        p.drawLine(16, y, 32, y);
    p.setBrush(QColor(90, 90, 90));
    p.drawEllipse(QRectF(20, 54, 8, 6));
    return pm;
}

} // namespace

// The strings carry on the heading "Did you know...", which is why they end in a question mark or
// an exclamation mark. Literals with no comma between them join into one tip, so a comma dropped
// between two tips would merge them and shorten the list by one.
QStringList TipTexts() {
    return {
        "You can enable and disable the 'Safe Smart!' option in the settings screen? (Smart Engine page)",
        "You can view all closed windows by looking at the 'trashed page'? You can find it under the VIEW menu!",
        "Popwarden has a module called .VERO built in? You can post bugs/reactions about the program there!",
        "You can create your own polls in the .VERO module? Check out the polls, look for a red label on the bottom of "
        "the screen.",
        "You can participate in polls? We want you to, so we can make the program even better than it already is (use "
        "the .VERO for it -> EXTRA menu)!",
        "You can upload your and download the public blacklists? Use the EXTRA menu for uploading and downloading "
        "them!",
        "If you hold CTRL while a new window is opened, Popwarden will NEVER close it?",
        "If you hold CTRL+ALT, every newly opened window will be killed?",
        "You can use CTRL+SHIFT+B in an active Internet Explorer window, to add it to the blacklist?",
        "There is an easteregg in the about screen? Read the help of Popwarden for more info!",
    };
}

// CustomizeWindowHint switches off the default title bar buttons, so only the hints named here
// apply.
TfrmTips::TfrmTips(QWidget* parent, bool showOnStartup, int first)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName("frmTips");
    setWindowTitle("Did you know...");
    setFont(ProgramFont());

    auto* side = new QLabel(this);
    side->setObjectName("imgBulb");
    side->setPixmap(Bulb());
    side->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    side->setContentsMargins(10, 14, 10, 10);
    // A label leaves its background to its parent unless this is set; without it the grey palette
    // colour below would not show.
    side->setAutoFillBackground(true);
    QPalette sidePal = side->palette();
    sidePal.setColor(QPalette::Window, QColor(128, 128, 128));
    side->setPalette(sidePal);

    auto* panel = new QFrame(this);
    panel->setObjectName("pnlTip");
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    panel->setPalette(pal);
    auto* lblHeading = new QLabel("Did you know...", panel);
    lblHeading->setObjectName("lblHeading");
    QFont big = font();
    big.setPointSize(14);
    big.setBold(true);
    lblHeading->setFont(big);
    lblTip = new QLabel(panel);
    lblTip->setObjectName("lblTip");
    // Plain text keeps Qt from guessing the format, so a tip holding markup characters is shown as
    // written.
    lblTip->setTextFormat(Qt::PlainText);
    lblTip->setWordWrap(true);
    lblTip->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* text = new QVBoxLayout(panel);
    text->setContentsMargins(12, 10, 12, 10);
    text->addWidget(lblHeading);
    text->addSpacing(6);
    text->addWidget(lblTip, 1);

    auto* top = new QHBoxLayout;
    // No gap, so the grey band and the white panel touch and read as one area.
    top->setSpacing(0);
    top->addWidget(side);
    top->addWidget(panel, 1);

    chckbxShowOnStartup = new QCheckBox("&Show tips on startup", this);
    chckbxShowOnStartup->setObjectName("chckbxShowOnStartup");
    chckbxShowOnStartup->setChecked(showOnStartup);
    btnNext = new QPushButton("&Next tip", this);
    btnNext->setObjectName("btnNext");
    btnClose = new QPushButton("&Close", this);
    btnClose->setObjectName("btnClose");
    // Enter closes the dialog. How it is closed makes no difference to the caller, as Execute
    // reads the check box and not the result code.
    btnClose->setDefault(true);
    connect(btnNext, &QPushButton::clicked, this, &TfrmTips::NextTip);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(chckbxShowOnStartup);
    buttons->addStretch(1);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnClose);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(top, 1);
    lay->addLayout(buttons);

    const int count = int(TipTexts().size());
    // The remainder in C++ keeps the sign of its left side, hence the second step. With 10 tips,
    // -3 gives -3, then 7, then 7; 12 gives 2, then 12, then 2.
    ShowTip(((first % count) + count) % count);
    resize(440, 230);
    btnClose->setFocus();
}

bool TfrmTips::ShowOnStartup() const {
    return chckbxShowOnStartup->isChecked();
}

// Wraps from the last tip to the first: with 10 tips, index 9 leads to 10 % 10 = 0.
void TfrmTips::NextTip() {
    ShowTip((current_ + 1) % int(TipTexts().size()));
}

// The index is not checked here, so callers must pass 0 to count - 1. Both do so by taking a
// remainder.
void TfrmTips::ShowTip(int index) {
    current_ = index;
    lblTip->setText(TipTexts()[index]);
}

bool TfrmTips::Execute(QWidget* parent, bool showOnStartup) {
    // The upper bound is exclusive: 10 tips give 0 to 9.
    const int first = int(QRandomGenerator::global()->bounded(quint32(TipTexts().size())));
    // The pointer clears itself when the dialog is destroyed, for instance along with its parent
    // while exec still runs.
    QPointer<TfrmTips> d = new TfrmTips(parent, showOnStartup, first);
    CentreOnScreen(d);
    d->exec();
    // The dialog can be gone when the program is closing underneath it.
    const bool result = d ? d->ShowOnStartup() : showOnStartup;
    // The box must be read before this point. If the dialog is already gone the pointer is null,
    // the delete does nothing, and the caller gets back the setting it passed in.
    delete d;
    return result;
}

} // namespace pw::app
