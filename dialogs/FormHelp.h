#pragma once
// TfrmHelp: the help window. It shows the program's help pages, follows the links between
// them and hands every other link (web pages, mail) to the user's own programs.

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>
#include <string>

class QPushButton;
class QTextBrowser;

namespace pw::app {

class TfrmHelp : public QDialog {
    Q_OBJECT
  public:
    // `openExternal` is given every link that is not a page of the help folder.
    explicit TfrmHelp(QWidget* parent, std::function<void(const std::string&)> openExternal);

    // Shows `page` of `helpFolder` and remembers the folder for the links that follow.
    void ShowPage(const QString& helpFolder, const QString& page);
    // The page shown, relative to the help folder (with "#anchor" when one was followed).
    QString CurrentPage() const;

  private:
    void wbrwsrHelpAnchorClicked(const QUrl& link);
    // Shows a local page; a page that is not there gets a short note instead of a blank window.
    void Navigate(const QUrl& url);
    void UpdateCaption();

    std::function<void(const std::string&)> openExternal_;
    QString helpFolder_;
    QTextBrowser* wbrwsrHelp = nullptr;
    QPushButton* btnContents = nullptr;
    QPushButton* btnBack = nullptr;
    QPushButton* btnForward = nullptr;
    QPushButton* btnClose = nullptr;
};

} // namespace pw::app
