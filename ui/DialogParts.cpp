/*
 * Supplies the shared font and title band for dialogs and places windows on their screen.
 * FitOnScreen first reduces the size and then hands over to CentreOnScreen; both reserve room for
 * the window frame, which may have to be estimated.
 */
#include "ui/DialogParts.h"

#include <QGuiApplication>
#include <QRect>
#include <QLabel>
#include <QScreen>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

namespace pw::app {

QFont ProgramFont() {
    QFont f("Verdana");
    f.setPointSize(8);
    return f;
}

QWidget* MakeTitleBand(QWidget* dialog, const QString& title, const QString& text, const char* textName) {
    auto* band = new QWidget(dialog);
    band->setObjectName("pnlTop");
    // A plain child widget does not paint its palette's background unless this is set. The text
    // colour is fixed along with the white so that a dark theme cannot leave light text on it.
    band->setAutoFillBackground(true);
    QPalette pal = band->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    band->setPalette(pal);

    auto* lblTitle = new QLabel(title, band);
    lblTitle->setObjectName("lblTitle");
    lblTitle->setTextFormat(Qt::PlainText);
    QFont bold = lblTitle->font();
    bold.setBold(true);
    lblTitle->setFont(bold);
    auto* lblText = new QLabel(text, band);
    lblText->setObjectName(textName);
    lblText->setTextFormat(Qt::PlainText);
    lblText->setWordWrap(true);

    auto* lay = new QVBoxLayout(band);
    lay->addWidget(lblTitle);
    lay->addWidget(lblText);
    return band;
}

namespace {

QScreen* ScreenOf(QWidget* window) {
    return window->screen() ? window->screen() : QGuiApplication::primaryScreen();
}

// The frame around the window: known once it is shown, else what a window manager's usually is.
QSize FrameExtra(QWidget* window) {
    // Before the window is shown both geometries agree and the difference is 0 x 0. isEmpty also
    // holds when just one dimension is 0, so a frame without side borders gets the estimate too.
    const QSize known = window->frameGeometry().size() - window->geometry().size();
    return known.isEmpty() ? QSize(8, 32) : known;
}

} // namespace

void CentreOnScreen(QWidget* window) {
    QScreen* s = ScreenOf(window);
    if (!s) return;
    const QRect area = s->availableGeometry();
    QRect frame(window->frameGeometry().topLeft(), window->size() + FrameExtra(window));
    frame.moveCenter(area.center());
    // For a top-level window move() places the frame's corner, not the content's, which is why the
    // frame rectangle is centred. The maximum keeps an oversized window from starting left of or
    // above the area.
    window->move(std::max(frame.left(), area.left()), std::max(frame.top(), area.top()));
}

void FitOnScreen(QWidget* window) {
    if (QScreen* s = ScreenOf(window)) {
        // With a free area of 800 x 600 and the estimated frame, room is 792 x 568, so a 900 x 500
        // window becomes 792 x 500.
        const QSize room = s->availableGeometry().size() - FrameExtra(window);
        const QSize wanted = window->size().boundedTo(room);
        if (wanted != window->size()) {
            // A fixed size gives way too: a dialog that does not fit cannot be used.
            if (window->minimumSize() == window->maximumSize()) window->setMinimumSize(wanted);
            // The minimum size wins over the available room, so a resizable window may still be
            // too large here; centring then pins it to the top left.
            window->resize(wanted.expandedTo(window->minimumSize()));
        }
    }
    CentreOnScreen(window);
}

} // namespace pw::app
