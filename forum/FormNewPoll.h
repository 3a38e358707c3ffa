#pragma once
// TfrmNewPoll: asks the server for a new poll, a question and at least two answers.

#include <QDialog>

#include <functional>
#include <string>

class QLineEdit;
class QPlainTextEdit;

namespace pw::app {

class TfrmNewPoll : public QDialog {
    Q_OBJECT
  public:
    // `send` gets the request lines (question, then one answer per line) and says whether the
    // server took the request.
    using Sender = std::function<bool(const std::string& lines)>;
    TfrmNewPoll(QWidget* parent, Sender send);

    QLineEdit* edtPollName = nullptr;
    QPlainTextEdit* mAnswers = nullptr;

    // OK: FormCloseQuery; the dialog closes only when the request was taken.
    void accept() override;

  private:
    bool SendPollRequest();

    Sender send_;
};

} // namespace pw::app
