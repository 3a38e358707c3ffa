/*
 * Builds a small frameless notice with an icon, a bold title, a close button and a text panel, all
 * laid out at fixed positions. ShowAt places the window and shows it; the first show starts the
 * time-out, makes room for the lines of text and cuts the rounded corners. The time-out, the close
 * button and a press on the icon or title all end in the same close.
 */
#include "app/notices/FormHint.h"
#include "ui/DialogParts.h"

#include "ui/QtText.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegion>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace pw::app {

namespace {

// The lowest byte is red and the third is blue: kColour, 0xE2FFFF, becomes red 255, green 255,
// blue 226.
QColor FromBgr(unsigned bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QIcon NoticeIcon(int icon) {
    QStyle* st = QApplication::style();
    switch (icon) {
    case 2:
        return st->standardIcon(QStyle::SP_MessageBoxWarning);
    case 3:
        return st->standardIcon(QStyle::SP_MessageBoxCritical);
    // Any other kind gets the information icon, so an unknown value still shows one.
    default:
        return st->standardIcon(QStyle::SP_MessageBoxInformation);
    }
}

} // namespace

TfrmHint::TfrmHint(QWidget* owner, const std::string& title, const std::string& text, int icon)
    : QDialog(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), title_(title), text_(text) {
    setObjectName("frmHint");
    setFont(ProgramFont());
    QPalette pal = palette();
    pal.setColor(QPalette::Window, FromBgr(kColour));
    pal.setColor(QPalette::Base, FromBgr(kColour));
    setPalette(pal);
    setAutoFillBackground(true);
    resize(kClientWidth, kClientHeight);

    imgIcon = new QLabel(this);
    imgIcon->setObjectName("imgIcon");
    imgIcon->setPixmap(NoticeIcon(icon).pixmap(32, 32));
    imgIcon->setGeometry(8, 8, 32, 32);

    lblTitle = new QLabel(DisplayText(title), this);
    lblTitle->setObjectName("lblTitle");
    QFont bold = ProgramFont();
    bold.setBold(true);
    lblTitle->setFont(bold);
    // The title is 316 - 48 - 28 = 240 pixels wide and ends at 288, just short of the close button
    // at 292.
    lblTitle->setGeometry(48, 8, kClientWidth - 48 - 28, QFontMetrics(bold).height() + 2);

    auto* btnClose = new QToolButton(this);
    btnClose->setObjectName("btnClose");
    btnClose->setAutoRaise(true);
    btnClose->setText("x");
    btnClose->setGeometry(kClientWidth - 24, 4, 18, 18);
    connect(btnClose, &QToolButton::clicked, this, &QDialog::close);

    // The text sits in a disabled panel, so it can neither be edited nor clicked.
    auto* pnl = new QWidget(this);
    pnl->setObjectName("pnlDescription");
    pnl->setEnabled(false);
    pnl->setGeometry(48, 8 + lblTitle->height(), kClientWidth - 56, kClientHeight - 16 - lblTitle->height());
    pnl->setAutoFillBackground(true);
    auto* lay = new QVBoxLayout(pnl);
    lay->setContentsMargins(0, 0, 0, 0);
    mDescription = new QPlainTextEdit(pnl);
    mDescription->setObjectName("mDescription");
    mDescription->setFrameShape(QFrame::NoFrame);
    mDescription->setReadOnly(true);
    // Without wrapping, each line of the text stays one line on screen, which is what LineCount
    // and the growth in Activate reckon with.
    mDescription->setLineWrapMode(QPlainTextEdit::NoWrap);
    mDescription->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mDescription->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QPalette textPal = mDescription->palette();
    // The editor inherits the disabled state from its panel, so the disabled colours are the ones
    // it draws with; setting them keeps the text black instead of greyed.
    textPal.setColor(QPalette::Disabled, QPalette::Text, Qt::black);
    textPal.setColor(QPalette::Disabled, QPalette::Base, FromBgr(kColour));
    mDescription->setPalette(textPal);
    mDescription->setPlainText(DisplayText(text));
    lay->addWidget(mDescription);

    imgIcon->installEventFilter(this);
    lblTitle->installEventFilter(this);

    tmrMain.setObjectName("tmrMain");
    // The default of 25 seconds holds unless SetTimeout changes it; the timer itself starts only
    // when the window is first shown.
    tmrMain.setInterval(25000);
    connect(&tmrMain, &QTimer::timeout, this, [this] {
        tmrMain.stop();
        close();
    });
}

int TfrmHint::LineCount() const {
    // An empty document still has one block, so the count is at least 1 and the growth in Activate
    // is never negative.
    return mDescription->document()->blockCount();
}

void TfrmHint::ShowAt(std::optional<TRect> taskbar, TSize screen) {
    QApplication::processEvents();
    // Without a task bar the bottom of the screen takes its place. On a 1024 by 768 screen with
    // the task bar at 740, a window of 316 by 70 goes to 703, 665.
    const int taskbarTop = taskbar ? taskbar->Top : screen.Height;
    move(screen.Width - 5 - width(), taskbarTop - 5 - height());
    show();
}

void TfrmHint::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Only the first show activates; a second run would add the extra lines to the height again.
    if (!activated_) Activate();
}

void TfrmHint::Activate() {
    activated_ = true;
    tmrMain.start();
    const int lines = LineCount();
    // The starting height already covers one line, so only the others add to it: three lines in a
    // font 15 high make 70 + 2 * 15 = 100. The panel grows by the same amount.
    resize(width(), height() + (lines - 1) * QFontMetrics(font()).height());
    if (QWidget* pnl = findChild<QWidget*>("pnlDescription"))
        pnl->resize(pnl->width(), pnl->height() + (lines - 1) * QFontMetrics(font()).height());
    // The mask is cut from the final size, so it has to follow the resize; made earlier, it would
    // hide the added lines.
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width(), height()), 25, 25);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

bool TfrmHint::eventFilter(QObject* o, QEvent* e) {
    if (e->type() == QEvent::MouseButtonPress && (o == imgIcon || o == lblTitle)) {
        close();
        return true;
    }
    return QDialog::eventFilter(o, e);
}

} // namespace pw::app
