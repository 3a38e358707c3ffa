/*
 * Moves three colour bands along a sine and paints them into the black pixels of a picture. Step
 * advances the blue phase and derives green and red from it, Press alters the two speeds, and
 * Paint turns the phases into band positions without changing any state.
 */
#include "ui/ColorWave.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pw::app {

namespace {

int Wrap(int phase) {
    // In C++ the remainder keeps the sign of the dividend, so a negative speed needs the second
    // round: -3 gives -3, then 97.
    return ((phase % TColorWave::kSteps) + TColorWave::kSteps) % TColorWave::kSteps;
}

} // namespace

void TColorWave::Reset() {
    phaseBlue_ = phaseGreen_ = phaseRed_ = 0;
    speed1_ = 1;
    speed2_ = 10;
}

void TColorWave::Step() {
    // The order matters: green builds on the new blue and red on the new green, so speed2_ is the
    // gap between bands. After Reset the first tick gives 1, 11 and 21.
    phaseBlue_ = Wrap(phaseBlue_ + speed1_);
    phaseGreen_ = Wrap(phaseBlue_ + speed2_);
    phaseRed_ = Wrap(phaseGreen_ + speed2_);
}

void TColorWave::Press(Key key) {
    auto bump = [](int& speed, int by) { speed = std::clamp(speed + by, -kMaxSpeed, kMaxSpeed); };
    switch (key) {
    case Key::Up:
        bump(speed1_, 1);
        break;
    case Key::Down:
        bump(speed1_, -1);
        break;
    case Key::Right:
        bump(speed2_, 1);
        break;
    case Key::Left:
        bump(speed2_, -1);
        break;
    }
}

int TColorWave::BandTop(int phase, int height) {
    const double angle = 2 * std::numbers::pi * Wrap(phase) / kSteps;
    // For height 125, phase 0 gives 50, while the extremes are -1 and 101, so a band can overhang
    // either edge.
    return static_cast<int>(std::lround((height - 24) / 2.0 * std::sin(angle) + (height - 25) / 2.0));
}

int TColorWave::BandBrightness(int row) {
    return row < 15 ? 17 * (row + 1) : 255 - 17 * (row - 15);
}

QImage TColorWave::Paint(const QImage& original) const {
    QImage out = original.convertToFormat(QImage::Format_RGB32);
    const int h = out.height();
    const int tops[3] = {BandTop(phaseRed_, h), BandTop(phaseGreen_, h), BandTop(phaseBlue_, h)};
    for (int y = 0; y < h; ++y) {
        int channel[3] = {0, 0, 0};
        for (int c = 0; c < 3; ++c) {
            const int row = y - tops[c];
            if (row >= 0 && row < kBandHeight) channel[c] = BandBrightness(row);
        }
        // Overlapping bands mix their channels; where there is no band the wave is black and the
        // pixel keeps its colour.
        const QRgb wave = qRgb(channel[0], channel[1], channel[2]);
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x)
            if ((line[x] & 0xFFFFFF) == 0) line[x] = wave;
    }
    return out;
}

} // namespace pw::app
