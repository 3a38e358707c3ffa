#pragma once
// The Browsers page: the real browsers watched beside the stand-in, as a table with Add,
// Edit, Remove and Default, and how the running program sees each (its bridge, the
// accessibility bus, windows alone, not running).

#include "dialogs/SettingsPage.h"
#include "platform/WatchedBrowser.h"

#include <vector>

class QPushButton;
class QTreeWidget;

namespace pw::app {

class TSettingsBrowsersPage : public TSettingsPage {
    Q_OBJECT
  public:
    TSettingsBrowsersPage(TSettingsWork& work, QWidget* parent);

    void Fill() override;
    void UpdateControls() override;

    void btnAddClick();
    void btnEditClick();
    void btnRemoveClick();
    void btnDefaultClick();

  private:
    void ShowLinks();
    void Store(std::vector<platform::TWatchedBrowser> browsers, int select);

    QTreeWidget* lstvwBrowsers;
    QPushButton* btnAdd;
    QPushButton* btnEdit;
    QPushButton* btnRemove;
    QPushButton* btnDefault;
};

} // namespace pw::app
