#pragma once
// The tray icon `cltrcnMain`: an image chosen from an image list, a tooltip hint, a menu,
// balloons, and cycling through an image list for the server animation.

#include <QIcon>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVector>

#include <optional>
#include <string>

class QMenu;
class QSystemTrayIcon;

namespace pw::app {

struct BalloonRecord {
    std::string Title;
    std::string Text;
    int Icon = 0; // 0 none, 1 information, 2 warning, 3 error
    int TimeoutSeconds = 0;
};

class TTrayIcon : public QObject {
    Q_OBJECT
  public:
    static constexpr int kTitleLimit = 63;
    static constexpr int kTextLimit = 255;

    explicit TTrayIcon(QObject* parent = nullptr);
    ~TTrayIcon() override;

    void SetImages(QVector<QIcon> images);
    void SetImageIndex(int index);
    int ImageIndex() const { return imageIndex_; }
    // Cycles through `images` every 100 ms while on; off goes back to the main images.
    void SetCycleImages(QVector<QIcon> images);
    void SetCycling(bool on);
    bool Cycling() const { return cycleTimer_.isActive(); }

    void SetHint(const std::string& hint);
    std::string Hint() const { return hint_; }
    void SetMenu(QMenu* menu);
    void SetVisible(bool visible);
    bool IsVisible() const { return visible_; }

    // False when the desktop has no notification area (no icon, no balloons).
    static bool Available();
    // Tests choose the answer; nullopt asks the desktop again.
    static void SetAvailableForTests(std::optional<bool> available);
    void ShowBalloon(const std::string& title, const std::string& text, int icon, int timeoutSeconds);
    void HideBalloon();
    // The balloon showing (or last shown), for tests; cleared by HideBalloon.
    const BalloonRecord* LastBalloon() const { return hasBalloon_ ? &lastBalloon_ : nullptr; }

    QSystemTrayIcon* Icon() const { return icon_; }

  signals:
    void DoubleClicked();
    void MenuAboutToShow();

  private:
    void StepCycle();
    void ApplyIcon(const QIcon& icon);
    // Shows the recorded balloon once the icon sits in the notification area: before that the
    // balloon would point at the screen's corner.
    void ShowPendingBalloon();

    QSystemTrayIcon* icon_;
    QVector<QIcon> images_;
    QVector<QIcon> cycleImages_;
    int imageIndex_ = 0;
    int cycleIndex_ = 0;
    QTimer cycleTimer_;
    std::string hint_;
    bool visible_ = false;
    BalloonRecord lastBalloon_;
    bool hasBalloon_ = false;
    QTimer dockWait_;
    int dockWaited_ = 0;
};

// Cuts a byte text to at most `limit` bytes without splitting a UTF-8 character.
std::string CutText(const std::string& text, std::size_t limit);

// The tray images by index (9 running, 10 saved by an exclusion, 11 blacklist kill, 18 killer off),
// and the send and receive animation frames.
QVector<QIcon> MakeMainImages();
QVector<QIcon> MakeSendImages();
QVector<QIcon> MakeReceiveImages();

} // namespace pw::app
