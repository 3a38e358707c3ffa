#pragma once
// TfrmMessages: the notices that arrived while the user was away, one at a time,
// with First, Previous, Next and Last.

#include <QDialog>

#include <string>
#include <vector>

class QAction;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace pw::app {

class TfrmMessages : public QDialog {
    Q_OBJECT
  public:
    TfrmMessages(std::vector<std::string> entries, QWidget* parent = nullptr);

    void ShowEntry(int index);
    int Current() const { return current_; }
    int Count() const { return int(entries_.size()); }

  protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    void UpdateButtons();

    std::vector<std::string> entries_;
    int current_ = 0;
    QPlainTextEdit* mText;
    QLabel* lblMessage;
    QAction* actnFirst;
    QAction* actnPrevious;
    QAction* actnNext;
    QAction* actnLast;
};

} // namespace pw::app
