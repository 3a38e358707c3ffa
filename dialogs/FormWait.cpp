/*
 * Shows a fixed-size waiting window and blocks its owner for as long as the window object lives.
 * The constructor lays out the labels and disables the owner, showing the window starts the timer,
 * and each tick shifts the digit line by one place. The destructor enables the owner again, so the
 * object's lifetime, not its visibility, decides how long the owner is blocked.
 */
#include "dialogs/FormWait.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace pw::app {

namespace {

// Sizes are in pixels, not points, so the text keeps its proportion to the fixed rectangles
// whatever the screen's resolution setting.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, const char* family, int pixels, bool bold,
                  bool italic, Qt::Alignment align, QRect geometry) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    QFont f(family);
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setItalic(italic);
    l->setFont(f);
    l->setAlignment(align);
    l->setGeometry(geometry);
    return l;
}

} // namespace

TfrmWait::TfrmWait(QWidget* owner) : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint), owner_(owner) {
    // No parent: a disabled owner would take its child windows with it.
    setObjectName("frmWait");
    setFixedSize(kClientWidth, kClientHeight);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(150, 0, 0));
    pal.setColor(QPalette::WindowText, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    QFont f("Verdana");
    f.setPixelSize(11);
    f.setBold(true);
    setFont(f);

    MakeLabel(this, "lblVero", ".VERO", "Earth", 37, false, false, Qt::AlignHCenter | Qt::AlignTop,
              QRect(0, 8, kClientWidth, 48));
    MakeLabel(this, "lblVersion", "v. 1.10", "Verdana", 11, true, false, Qt::AlignRight | Qt::AlignTop,
              QRect(0, 58, kClientWidth - 16, 16));
    lblAnim = MakeLabel(this, "lblAnim", "", "Courier New", 11, true, false, Qt::AlignHCenter | Qt::AlignVCenter,
                        QRect(0, kClientHeight - 62, kClientWidth, 16));
    MakeLabel(this, "lblRetrieving", "Retrieving Data", "Earth", 21, true, true, Qt::AlignHCenter | Qt::AlignTop,
              QRect(0, kClientHeight - 42, kClientWidth, 30));

    // There may be no primary screen, and then the window system places the window. On a 1920 x
    // 1080 screen at the origin the centre is (959, 539), which puts the corner at (776, 441).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));

    // Starting with blanks at full length lets the digits enter from the right, and lets each tick
    // drop one character without checking for an empty string.
    anim_.assign(kAnimationLength, ' ');
    tmrMain.setObjectName("tmrMain");
    tmrMain.setInterval(kAnimationIntervalMs);
    connect(&tmrMain, &QTimer::timeout, this, [this] { tmrMainTimer(); });
    if (owner_) owner_->setEnabled(false);
}

TfrmWait::~TfrmWait() {
    tmrMain.stop();
    // The owner may have been destroyed in the meantime; the guarded pointer is null then.
    if (owner_) owner_->setEnabled(true);
}

void TfrmWait::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    random_.seed(std::random_device{}());
    // Ticks arrive only while an event loop runs, so the digits stand still if the waiting code
    // does not process events.
    tmrMain.start();
}

// One character leaves at the front and one joins at the end, so the length stays 43. At 40 ms a
// tick, a digit crosses the line in 43 * 40 = 1720 ms.
void TfrmWait::tmrMainTimer() {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    anim_.erase(0, 1);
    // The bounds are inclusive: 0 to 15 covers the 16 digits and leaves out the terminating zero
    // of the array.
    anim_ += kDigits[std::uniform_int_distribution<int>(0, 15)(random_)];
    lblAnim->setText(QString::fromLatin1(anim_.data(), int(anim_.size())));
}

} // namespace pw::app
