#pragma once
// TfrmWatchedBrowser: one watched browser of the settings' Browsers page: its name, window
// class, caption suffix and command.

#include "platform/WatchedBrowser.h"

#include <QDialog>

class QLineEdit;

namespace pw::app {

class TfrmWatchedBrowser : public QDialog {
    Q_OBJECT
  public:
    TfrmWatchedBrowser(const platform::TWatchedBrowser& browser, bool adding, QWidget* parent = nullptr);

    platform::TWatchedBrowser Browser() const;
    // OK: closes only when the browser can be stored, else says why and stays.
    void accept() override;

  private:
    QLineEdit* edtName;
    QLineEdit* edtInstance;
    QLineEdit* edtClass;
    QLineEdit* edtSuffix;
    QLineEdit* edtCommand;
};

} // namespace pw::app
