/*
 * Draws a label's text on one line, cut to the current width. ShownText does the cutting for both
 * painting and the tooltip check, so the two agree on what is visible.
 */
#include "ui/ElidedLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

namespace pw::app {

TElidedLabel::TElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Ignored makes layouts disregard the hint's width and give the label whatever space there is.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize TElidedLabel::minimumSizeHint() const {
    return {0, fontMetrics().height() + 2 * margin()};
}

QSize TElidedLabel::sizeHint() const {
    return minimumSizeHint();
}

QString TElidedLabel::ShownText() const {
    QString line = text();
    line.replace('\n', ' ');
    return fontMetrics().elidedText(line, Qt::ElideRight, std::max(0, contentsRect().width() - 2 * margin()));
}

void TElidedLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&p, r, int(Qt::AlignLeft | Qt::AlignVCenter), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}

bool TElidedLabel::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        QString line = text();
        line.replace('\n', ' ');
        // Line breaks are replaced on this side as well; otherwise a multi-line text that fits
        // would count as cut.
        if (ShownText() != line) QToolTip::showText(static_cast<QHelpEvent*>(e)->globalPos(), line, this);
        // The event is consumed even when the text fits and no tip appears.
        return true;
    }
    return QLabel::event(e);
}

} // namespace pw::app
