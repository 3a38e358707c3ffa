#pragma once
// The Customize page: the smart engine's caption and URL point lists, edited in the dialog's
// copy of the engine. The rows are the truth while the page is open: after every change the
// chosen list is rebuilt from them in their visible order.

#include "dialogs/SettingsPage.h"

class QAction;
class QComboBox;
class QTreeWidget;
class QTreeWidgetItem;

namespace pw {
class TSmartChecks;
}

namespace pw::app {

class TSettingsCustomizePage : public TSettingsPage {
    Q_OBJECT
  public:
    TSettingsCustomizePage(TSettingsWork& work, QWidget* parent);

    void Fill() override;
    void UpdateControls() override;

    void actnAddToSmartExecute();
    void actnEditSmartExecute();
    void actnRemoveFromSmartExecute();
    // A click on a column header: that column ascending, or the other way round when it was
    // the column already.
    void SortBy(int column);

    // The sort survives the dialog for the rest of the run.
    static int SortColumn();
    static bool SortDescending();

  private:
    TSmartChecks& Chosen() const;
    void FillList();
    void Rebuild();
    void ApplySort();
    QTreeWidgetItem* FindRow(const std::string& value, const QTreeWidgetItem* except) const;
    void ShowHelp(const std::string& topic) const;

    QComboBox* cmbxSmartSection;
    QTreeWidget* lstvwSEPItems;
    QAction* actnEditSmart;
    QAction* actnAddToSmart;
    QAction* actnRemoveFromSmart;
};

} // namespace pw::app
