#pragma once
// The General page: kill sound, close warning, update check, boss key, start with the desktop,
// the browser's location and caption check.

#include "dialogs/SettingsPage.h"
#include "platform/Platform.h"

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace pw::app {

class TSettingsGeneralPage : public TSettingsPage {
    Q_OBJECT
  public:
    TSettingsGeneralPage(TSettingsWork& work, QWidget* parent);

    void Fill() override;
    void UpdateControls() override;

    // Shows the start-up entry as read at the dialog's creation and checks the box when there is one.
    void ShowStartupEntry();
    // Writes or deletes the start-up entry as the two boxes say (Apply).
    void ApplyStartupEntry();

    // The start-up boxes' shared handler.
    void StartupClick();
    void btnSelectKillClick();
    void btnAutoIELocClick();
    void Button5Click();
    void Button4Click();

    static constexpr const char* kLinkProbeFile = "LinkProbe.exe";
    // The line under the boss key where the program cannot watch every key (Wayland): which
    // commands to bind in the desktop's keyboard settings. Empty on X11.
    static std::string DesktopKeysNote(platform::DesktopReach reach);

  private:
    bool LinkProbeInstalled() const;
    std::string ProgramStartupPath() const;

    QCheckBox* chckbxUseKill;
    QLineEdit* edtKillName;
    QToolButton* btnSelectKill;
    QToolButton* spdbtnPlaySound;
    QCheckBox* chckbxCloseWarning;
    QCheckBox* chckbxAutoCheck;
    QCheckBox* chckbxBossKey;
    QComboBox* cmbxBK1;
    QComboBox* cmbxBK2;
    QLabel* lblDesktopKeys;
    QCheckBox* chckbxRunOnStartup;
    QCheckBox* chckbxLinkProbe;
    QLabel* lblFileToStart;
    QLineEdit* edtIELoc;
    QPushButton* btnAutoIELoc;
    QPushButton* Button5;
    QLineEdit* edtIECap;
    QPushButton* Button4;
};

} // namespace pw::app
