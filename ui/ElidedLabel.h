#pragma once
// A one-line label that draws its text shortened with an ellipsis to the width it is given and
// never asks for more: a long status text must not make its window wider. text() stays the full
// text; the tooltip shows it when it is cut.

#include <QLabel>

namespace pw::app {

class TElidedLabel : public QLabel {
  public:
    explicit TElidedLabel(QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
    // The text as drawn now.
    QString ShownText() const;

  protected:
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;
};

} // namespace pw::app
