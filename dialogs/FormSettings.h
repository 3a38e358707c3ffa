#pragma once
// TfrmSettings: the settings dialog. It edits a working copy of the settings and a copy of the
// smart engine; nothing reaches the running program until Apply (or OK), which hands both over
// through exchange files (".inx") and tells the program to pick the new values up.

#include "dialogs/SettingsHost.h"
#include "dialogs/SettingsPage.h"

#include <QDialog>
#include <QTimer>

#include <memory>
#include <string>

class QAction;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace pw {
class TSettings;
class TSmartEngine;
} // namespace pw

namespace pw::app {

class TSettingsGeneralPage;
class TSettingsLayoutPage;
class TSettingsServerPage;
class TSettingsSmartPage;
class TSettingsCustomizePage;
class TSettingsAboutPage;
class TSettingsBrowsersPage;

class TfrmSettings : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 561;
    static constexpr int kClientHeight = 443;
    static constexpr const char* kDefaultsFile = "settings.tmp";

    // The pages in tree order, with the help topic of each.
    enum Page { About, General, Layout, Server, SmartEngine, Customize, Browsers, PageCount };
    static const char* HelpTopic(int page);

    // `path` with its extension replaced by ".inx".
    static std::string ExchangeFile(const std::string& path);

    // The "Settings" command: hands the live settings over, shows the dialog modally and
    // removes the exchange files afterwards.
    static void Execute(TSettingsHost& host, QWidget* parent);

    TfrmSettings(TSettingsHost& host, QWidget* parent = nullptr);
    ~TfrmSettings() override;

    bool Modified() const { return modified_; }
    TSettings& WorkingCopy() { return *copy_; }
    TSmartEngine& EngineCopy() { return *engine_; }
    TSettingsAboutPage& AboutPage() { return *about_; }
    void ShowPage(int page);
    int CurrentPage() const;

    // Runs the update handlers of every page now (the dialog runs them whenever it is idle).
    void UpdateActions();
    // Apply; errors reach the caller.
    void actnApplyExecute();
    void btnDefaultClick();

    void done(int r) override;

  protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    void SetModified();
    void FillControls();
    void ScheduleUpdate();

    TSettingsHost& host_;
    std::unique_ptr<TSettings> copy_;
    std::unique_ptr<TSmartEngine> engine_;
    TSettingsWork work_;
    bool modified_ = false;
    bool updatePending_ = false;
    bool programEnding_ = false; // a close the program asks for as it ends: no question
    QTimer idleUpdate_;

    QTreeWidget* trvwMain;
    QStackedWidget* pgcntrlMain;
    QPushButton* Button1; // OK
    QPushButton* Button2; // Cancel
    QPushButton* Button3; // Apply
    QAction* actnApply;
    TSettingsAboutPage* about_;
    TSettingsGeneralPage* general_;
    TSettingsBrowsersPage* browsers_;
    TSettingsLayoutPage* layout_;
    TSettingsServerPage* server_;
    TSettingsSmartPage* smart_;
    TSettingsCustomizePage* customize_;
    std::vector<TSettingsPage*> pages_;
};

} // namespace pw::app
