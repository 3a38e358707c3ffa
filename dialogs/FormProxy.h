#pragma once
// TfrmProxy: the SOCKS proxy the server connections go through, edited on the settings
// dialog's working copy.

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;

namespace pw {
class TSettings;
}

namespace pw::app {

class TfrmProxy : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kMaxHostLength = 80;
    static constexpr int kMaxPortLength = 4;
    static constexpr int kMaxUserLength = 30;
    static constexpr int kMaxPassLength = 30;

    TfrmProxy(TSettings& settings, QWidget* parent = nullptr);

    // Shows the dialog modally; on OK the five values go into `settings` and the result is true.
    static bool Execute(QWidget* parent, TSettings& settings);

    // Puts the fields into the settings (what OK does).
    void Store();

  private:
    void FormShow();
    void TypeRule();

    TSettings& settings_;
    QComboBox* cmbxProxyType;
    QLineEdit* edtHost;
    QLineEdit* edtPort;
    QLineEdit* edtUsername;
    QLineEdit* edtPassword;
    QLabel* lblUsername;
    QLabel* lblPassword;
};

} // namespace pw::app
