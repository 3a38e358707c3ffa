#pragma once
// TfrmAbout: product name, version and build. Typing the key word with Ctrl held turns it into
// a scrolling credits screen whose speed and wave Ctrl and the arrow keys steer.

#include "platform/System.h"

#include <QDialog>

#include <string>

class QLabel;
class QPushButton;

namespace pw::app {

class TScrollingCredits;

inline constexpr const char* kAboutKeyWord = "ZUGO";

class TfrmAbout : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 276;
    static constexpr int kClientHeight = 302;
    static constexpr int kCreditsWidth = 393;
    static constexpr int kCreditsHeight = 289;
    static constexpr int kCreditsClientHeight = 357;
    static constexpr int kMinInterval = 2;
    static constexpr int kMaxInterval = 998;
    static constexpr int kMaxWave = 100;

    // `exePath` is the program file whose version resource gives the build.
    TfrmAbout(QWidget* parent, platform::System& system, const std::string& exePath);

    // Shows the box modally; it is freed when it closes.
    static void Execute(QWidget* parent, platform::System& system, const std::string& exePath);

    // Position (1 to 5) reached in the key word; kept for the whole run.
    static int KeyWordPosition();
    static void ResetKeyWordPosition();

    TScrollingCredits* Credits() const { return scrlngcrdtsMain; }
    // One step of the credits: applies the pending speed and wave changes.
    void scrlngcrdtsMainTimer();
    // A "CMD" line of the credits.
    void scrlngcrdtsMainCommand(const QString& command);

  protected:
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void ShowCredits();

    QLabel* lblVersion = nullptr;
    QLabel* lblBuild = nullptr;
    QPushButton* btnOK = nullptr;
    TScrollingCredits* scrlngcrdtsMain = nullptr;
    int pendingInterval_ = 0;
    int pendingWave_ = 0;
};

// The credits text, "CMD" lines included.
QStringList AboutCreditsLines();

} // namespace pw::app
