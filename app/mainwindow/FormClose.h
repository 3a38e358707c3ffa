#pragma once
// TfrmClose: tells the user that closing the window keeps the program running in the tray.

#include <QDialog>

class QCheckBox;

namespace pw::app {

class TfrmClose : public QDialog {
    Q_OBJECT
  public:
    // `tray`: the desktop has a notification area to keep running in.
    explicit TfrmClose(bool tray, QWidget* parent = nullptr);
    bool DoNotShowAgain() const;

  private:
    QCheckBox* chckbxDontShow;
};

} // namespace pw::app
