#pragma once
// The Layout page: what the minimise and close buttons do, classic layout, alternative hints
// and the three list colours.

#include "core/Settings.h"
#include "dialogs/SettingsPage.h"

class QCheckBox;
class QComboBox;

namespace pw::app {

class TSettingsLayoutPage : public TSettingsPage {
    Q_OBJECT
  public:
    TSettingsLayoutPage(TSettingsWork& work, QWidget* parent);

    void Fill() override;
    void UpdateControls() override;

    // "&Default": the three default colours, stored through the colour handlers.
    void Button6Click();

    // Selects `colour` in a colour box (adding it as a custom entry when it has no name).
    static void SelectColour(QComboBox* box, TSettingsColour colour);
    static TSettingsColour SelectedColour(const QComboBox* box);

  private:
    void ColourChosen(QComboBox* box, int index);
    void StoreColour(QComboBox* box);

    QComboBox* cmbxMinButton;
    QComboBox* cmbxCloseButton;
    QCheckBox* chckbxClassicLayout;
    QCheckBox* chckbxAlternativeHints;
    QComboBox* stclrscmbForeNorm;
    QComboBox* stclrscmbForeSpec;
    QComboBox* stclrscmbBack;
};

} // namespace pw::app
