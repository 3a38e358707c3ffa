#pragma once
// TScrollingCredits: lines of text that scroll up over a picture, one pixel per step, with an
// optional sine wave. A line "CMD " + command is not shown: its command is handed out when the
// line scrolls into view, so the text can change its own colours and fonts as it goes. The
// lines start again from the bottom once the last has left the top.

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <vector>

namespace pw::app {

class TScrollingCredits : public QWidget {
    Q_OBJECT
  public:
    explicit TScrollingCredits(QWidget* parent = nullptr);

    void SetLines(const QStringList& lines);
    void SetPicture(const QPixmap& picture) { picture_ = picture; }
    // Milliseconds between two steps.
    int Interval() const { return timer_.interval(); }
    void SetInterval(int ms) { timer_.setInterval(ms); }
    // Pixels the sine wave moves the lines sideways.
    int WaveAmplitude() const { return waveAmplitude_; }
    void SetWaveAmplitude(int pixels) { waveAmplitude_ = pixels; }
    // Colours and font of the lines that come into view from now on.
    QColor TextColor() const { return textColor_; }
    QColor ShadeColor() const { return shadeColor_; }
    void SetColors(QColor text, QColor shade);
    QFont CreditsFont() const { return creditsFont_; }
    void SetCreditsFont(const QFont& f) { creditsFont_ = f; }

    bool Animate() const { return timer_.isActive(); }
    void SetAnimate(bool on);
    // One step: what the timer does.
    void Step();

  signals:
    // Before every step.
    void stepped();
    // A command line came into view (the text after "CMD ").
    void command(const QString& text);

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    struct Shown {
        QString Text;
        QFont Font;
        QColor Text_;
        QColor Shade;
        int Top = 0;    // in content coordinates
        int Height = 0;
    };
    void Restart();
    // Takes the lines that have come into view into `shown_`.
    void Reveal();

    QStringList lines_;
    QPixmap picture_;
    QTimer timer_;
    int waveAmplitude_ = 0;
    int phase_ = 0;
    QColor textColor_ = Qt::red;
    QColor shadeColor_ = QColor(128, 0, 0);
    QFont creditsFont_;
    // Content scrolled so far; content y = scrolled_ - height() is the widget's top edge.
    int scrolled_ = 0;
    int next_ = 0;       // index of the next line to come into view
    int contentEnd_ = 0; // content y where the next line starts
    std::vector<Shown> shown_;
};

} // namespace pw::app
