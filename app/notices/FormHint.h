#pragma once
// TfrmHint: the old-style notice window, placed above the task bar at the right, with
// rounded corners; it grows with the lines of its text and closes itself after its time-out.

#include <QDialog>
#include <QTimer>

#include <optional>
#include <string>

#include "platform/Types.h"

class QLabel;
class QPlainTextEdit;

namespace pw::app {

class TfrmHint : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 316;
    static constexpr int kClientHeight = 70;
    static constexpr unsigned kColour = 14876671; // BGR: pale yellow

    // `taskbar` and `screen` place the window; `icon` is the notice's icon kind.
    TfrmHint(QWidget* owner, const std::string& title, const std::string& text, int icon);

    void SetTimeout(int ms) { tmrMain.setInterval(ms); }
    int Timeout() const { return tmrMain.interval(); }
    // Places the window with its top 5 pixels above the task bar minus its height, 5 pixels
    // from the screen's right edge, and shows it.
    void ShowAt(std::optional<TRect> taskbar, TSize screen);
    int LineCount() const;
    const std::string& Title() const { return title_; }
    const std::string& Text() const { return text_; }

  protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void Activate();

    std::string title_, text_;
    QLabel* imgIcon;
    QLabel* lblTitle;
    QPlainTextEdit* mDescription;
    QTimer tmrMain;
    bool activated_ = false;
};

} // namespace pw::app
