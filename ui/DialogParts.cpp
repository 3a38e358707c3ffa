#include "ui/DialogParts.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QPalette>
#include <QVBoxLayout>
#include <QWidget>

namespace pw::app {

QFont ProgramFont() {
    QFont f("Verdana");
    f.setPointSize(8);
    return f;
}

QWidget* MakeTitleBand(QWidget* dialog, const QString& title, const QString& text, const char* textName) {
    auto* band = new QWidget(dialog);
    band->setObjectName("pnlTop");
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

void CentreOnScreen(QWidget* window) {
    QScreen* s = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(s->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace pw::app
