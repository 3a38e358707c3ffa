/*
 * Scrolls lines of text upwards over a black background, with an optional dimmed picture behind
 * them and a sideways wave. A timer tick calls Step, which moves on by one pixel, lets Reveal take
 * up the lines that are due, drops those gone past the top and asks for a repaint. Positions are
 * kept in content coordinates that start at 0 on Restart; paintEvent turns them into widget
 * coordinates.
 */
#include "ui/ScrollingCredits.h"

#include <QFontMetrics>
#include <QPainter>

#include <cmath>

namespace pw::app {

TScrollingCredits::TScrollingCredits(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    creditsFont_ = font();
    // 25 steps a second, at one pixel each.
    timer_.setInterval(40);
    connect(&timer_, &QTimer::timeout, this, &TScrollingCredits::Step);
}

void TScrollingCredits::SetLines(const QStringList& lines) {
    lines_ = lines;
    Restart();
}

void TScrollingCredits::SetColors(QColor text, QColor shade) {
    textColor_ = text;
    shadeColor_ = shade;
}

void TScrollingCredits::SetAnimate(bool on) {
    if (on)
        timer_.start();
    else
        timer_.stop();
}

void TScrollingCredits::Restart() {
    scrolled_ = 0;
    next_ = 0;
    contentEnd_ = 0;
    shown_.clear();
}

void TScrollingCredits::Reveal() {
    // A line is taken when its top reaches the bottom edge; its look is fixed from then on.
    while (next_ < lines_.size() && contentEnd_ <= scrolled_) {
        const QString line = lines_[next_++];
        if (line.startsWith("CMD ")) {
            // A command takes no height, so the loop goes straight on to the next line; a directly
            // connected slot can thus change the font or colours before that line is captured.
            emit command(line.mid(4));
            continue;
        }
        Shown s{line, creditsFont_, textColor_, shadeColor_, contentEnd_, QFontMetrics(creditsFont_).lineSpacing() + 2};
        contentEnd_ += s.Height;
        shown_.push_back(s);
    }
}

void TScrollingCredits::Step() {
    emit stepped();
    ++scrolled_;
    ++phase_;
    Reveal();
    // Lines that have left the top are done; after the last one, start again at the bottom.
    const int top = scrolled_ - height();
    while (!shown_.empty() && shown_.front().Top + shown_.front().Height < top)
        shown_.erase(shown_.begin());
    // The last check keeps an empty list from restarting on every tick.
    if (shown_.empty() && next_ >= lines_.size() && !lines_.isEmpty()) Restart();
    update();
}

void TScrollingCredits::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (!picture_.isNull()) {
        const QPixmap pm = picture_.scaled(size() - QSize(8, 8), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        p.setOpacity(0.3);
        p.drawPixmap((width() - pm.width()) / 2, (height() - pm.height()) / 2, pm);
        p.setOpacity(1.0);
    }
    // Content position of the widget's top edge: at height 200, one step after Restart, it is
    // -199, which puts the first line (Top 0) at y 199.
    const int top = scrolled_ - height();
    for (const Shown& s : shown_) {
        const int y = s.Top - top;
        if (y + s.Height < 0 || y > height()) continue;
        p.setFont(s.Font);
        const QFontMetrics fm(s.Font);
        // The shift depends on y, so lines at different heights lean differently; a full swing
        // spans about 151 pixels (24 times 2 pi), and phase_ keeps it travelling.
        const int wave =
            waveAmplitude_ == 0 ? 0 : int(std::lround(waveAmplitude_ * std::sin((y + phase_ * 2) / 24.0)));
        const int x = (width() - fm.horizontalAdvance(s.Text)) / 2 + wave;
        const int base = y + fm.ascent();
        // The shade is drawn first so that the text covers it.
        p.setPen(s.Shade);
        p.drawText(x + 2, base + 2, s.Text);
        p.setPen(s.Text_);
        p.drawText(x, base, s.Text);
    }
    p.setPen(Qt::white);
    // The outline reaches one pixel beyond the given size, so an unadjusted rectangle would lose
    // its right and bottom edges.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace pw::app
