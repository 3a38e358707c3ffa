#pragma once
// The sliding notice `msnpMain`: a small window that slides up from the bottom right of the
// desktop, shows a bold title and a text on a pale yellow gradient, and slides away after its
// time-out or a click (its close button or anywhere on it). It is as large as its text needs,
// within a maximum. Several notices cascade upwards.

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

namespace pw::app {

class TSlidingNotice : public QWidget {
    Q_OBJECT
  public:
    TSlidingNotice(const std::string& title, const std::string& text, int timeoutSeconds, int targetY,
                   QWidget* parent = nullptr);

    const std::string& Title() const { return title_; }
    const std::string& Text() const { return text_; }
    int TimeoutSeconds() const { return timeoutSeconds_; }
    int TargetY() const { return targetY_; }

    // The size a notice needs for its title and text: at least the classic 260 x 50, at most
    // kMaxWidth x kMaxHeight.
    static QSize SizeFor(const std::string& title, const std::string& text);
    // Where the text goes inside a notice of this size.
    static QRect TextRect(QSize size, const std::string& title);
    // Slides away now.
    void Dismiss();

  protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

  private:
    void Step();

    std::string title_, text_;
    int timeoutSeconds_;
    int targetY_;
    int startY_;
    bool leaving_ = false;
    QTimer slide_;
    QTimer life_;
};

class TSlidingNoticeHost : public QObject {
    Q_OBJECT
  public:
    static constexpr int kHeight = 50;
    static constexpr int kWidth = 260;
    static constexpr int kMaxWidth = 380;
    static constexpr int kMaxHeight = 240;
    static constexpr int kCloseSize = 16;
    static constexpr int kScrollSpeed = 10;
    static constexpr int kMargin = 2;
    static constexpr int kStartOffset = 5;
    static constexpr unsigned kBackgroundColour = 14876671; // BGR: pale yellow

    explicit TSlidingNoticeHost(QObject* parent = nullptr);
    ~TSlidingNoticeHost() override;
    void ShowPopUp(const std::string& title, const std::string& text, int timeoutSeconds);
    // The notices on screen, oldest first.
    std::vector<TSlidingNotice*> Showing() const;

  private:
    std::vector<QPointer<TSlidingNotice>> notices_;
};

} // namespace pw::app
