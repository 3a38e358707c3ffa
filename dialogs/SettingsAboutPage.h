#pragma once
// The About page: usage statistics, the system's version and uptime with its record, and the
// colour wave over the picture.

#include "dialogs/SettingsPage.h"
#include "ui/ColorWave.h"

#include <QImage>
#include <QTimer>

#include <cstdint>
#include <string>

class QKeyEvent;
class QLabel;

namespace pw::app {

class TSettingsAboutPage : public TSettingsPage {
    Q_OBJECT
  public:
    TSettingsAboutPage(TSettingsWork& work, QWidget* parent);
    ~TSettingsAboutPage() override;

    // Statistics and version labels, then one uptime update (at the dialog's creation).
    void FillStatistics();
    // Opens the uptime reader on the live settings file and starts the uptime timer.
    void StartUptime();
    void UptimeTick();
    void AnimationTick();

    // Ctrl + a cursor key changes the wave's speeds; true when the key was one of them.
    bool WaveKey(QKeyEvent* e);

    const TColorWave& Wave() const { return wave_; }
    QTimer& tmrAnim() { return tmrAnim_; }
    QTimer& tmrWindowsUptime() { return tmrWindowsUptime_; }

    // "%d days, %d hours, %d minutes and %d seconds" filled from a millisecond count.
    static QString FormatUptime(const QString& format, std::uint32_t ms);

  protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    static QImage MakePicture();

    QLabel* lblStatLaunches;
    QLabel* lblStatBLKills;
    QLabel* lblStatSmartKills;
    QLabel* lblStatWindowsUptime;
    QLabel* lblWinUptimeRecord;
    QLabel* lblStatWinVersion;
    QLabel* lblStatWindowsName;
    QLabel* imgAbout;
    QLabel* lblVersion;
    QImage imgFoo_; // the picture as drawn, never painted over
    TColorWave wave_;
    QTimer tmrAnim_;
    QTimer tmrWindowsUptime_;
    std::string uptimeFile_; // the live settings file, read for the uptime record
    std::uint32_t record_ = 0;
};

} // namespace pw::app
