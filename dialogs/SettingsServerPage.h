#pragma once
// The Server page: the server's address and port, the user name, the proxy settings and the
// server test with its log.

#include "dialogs/SettingsPage.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pw::app {

class TSettingsServerPage : public TSettingsPage {
    Q_OBJECT
  public:
    TSettingsServerPage(TSettingsWork& work, QWidget* parent);

    void UpdateControls() override;

    void btnProxyClick();
    // Runs the server test on the working copy's server and proxy; the dialog stays responsive.
    void btnTestServerClick();
    bool Testing() const { return testing_; }

    static constexpr int kMaxServerLength = 100;
    static constexpr int kMaxPortLength = 5;
    static constexpr int kMaxUsernameLength = 20;

  private:
    void Log(const std::string& line);

    QComboBox* cmbxServerLoc;
    QLineEdit* edtServerPort;
    QLineEdit* edtUsername;
    QPushButton* btnProxy;
    QPushButton* btnTestServer;
    QPlainTextEdit* mServerMSG;
    bool testing_ = false;
};

} // namespace pw::app
