#pragma once
// The Smart Engine page: the engine on or off, its sensitivity, safe mode with the safe-smart
// lists, and the rules that give points (size, age, image pop-ups, banners).

#include "dialogs/SettingsPage.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

namespace pw::app {

class TSettingsSmartPage : public TSettingsPage {
    Q_OBJECT
  public:
    static constexpr int kMaxSensitivity = 150;
    static constexpr int kDefaultHintSeconds = 25;

    TSettingsSmartPage(TSettingsWork& work, QWidget* parent);

    void Fill() override;
    void UpdateControls() override;

  private:
    void btnManageClick();

    QCheckBox* chckbxUseSmart;
    QSlider* trckbrSmart;
    QLabel* lblSmartSense;
    QLabel* lblSoft;
    QLabel* lblUndoable;
    QLabel* lblAnything;
    QCheckBox* chckbxSafeSmart;
    QPushButton* btnManage;
    QCheckBox* chckbxSmartSize;
    QCheckBox* chckbxExlude;
    QLineEdit* edtSeconds;
    QLabel* lblSeconds;
    QCheckBox* chckbxShowSmartKill;
    QLineEdit* edtSmartSeconds;
    QLabel* lblHintSeconds;
    QCheckBox* chckbxKillImagePopups;
    QCheckBox* chckbxSmartBanner;
    QLineEdit* edtMinFactor;
    QLineEdit* edtMaxFactor;
    QLabel* lblBetween;
    QLabel* lblAnd;
};

} // namespace pw::app
