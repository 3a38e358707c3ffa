#pragma once
// The colour wave over the black pixels of a picture: three bands, one per colour channel,
// riding a sine across the picture's height at speeds the user can change with
// Ctrl + the cursor keys.

#include <QImage>

#include <array>

namespace pw::app {

class TColorWave {
  public:
    static constexpr int kSteps = 100;     // entries of the sine table
    static constexpr int kBandHeight = 29; // rows of one band
    static constexpr int kMaxSpeed = 100;

    TColorWave() { Reset(); }

    void Reset();
    // One animation tick: the phases move on by the speeds.
    void Step();
    // `original` with its black pixels coloured by the bands (the others are copied).
    QImage Paint(const QImage& original) const;

    enum class Key { Up, Down, Left, Right };
    // Ctrl+Up/Down change the first speed, Ctrl+Right/Left the second, by one, within ±100.
    void Press(Key key);

    int Speed1() const { return speed1_; }
    int Speed2() const { return speed2_; }
    int PhaseBlue() const { return phaseBlue_; }
    int PhaseGreen() const { return phaseGreen_; }
    int PhaseRed() const { return phaseRed_; }

    // Top row of a band at `phase` in a picture `height` rows tall.
    static int BandTop(int phase, int height);
    // Brightness of row `row` (0..28) of a band: 17, 34, ..., 255, then 255, 238, ..., 34.
    static int BandBrightness(int row);

  private:
    int phaseBlue_ = 0, phaseGreen_ = 0, phaseRed_ = 0;
    int speed1_ = 1, speed2_ = 10;
};

} // namespace pw::app
