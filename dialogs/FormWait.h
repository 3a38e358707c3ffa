#pragma once
// TfrmWait: the dark red window a blocking server request shows while it waits, with a stream
// of random hexadecimal digits scrolling in from the right. It keeps its owner disabled while
// it exists.

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <random>
#include <string>

class QLabel;

namespace pw::app {

class TfrmWait : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 366;
    static constexpr int kClientHeight = 196;
    static constexpr int kAnimationIntervalMs = 40;
    static constexpr int kAnimationLength = 43;

    // `owner` (usually the main window) is disabled until this window goes.
    explicit TfrmWait(QWidget* owner);
    ~TfrmWait() override;

    const std::string& AnimationText() const { return anim_; }

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    void tmrMainTimer();

    QPointer<QWidget> owner_;
    QLabel* lblAnim = nullptr;
    QTimer tmrMain;
    std::string anim_;
    std::mt19937 random_;
};

} // namespace pw::app
