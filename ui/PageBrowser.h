#pragma once
// A browser for pages that come from the server (the update information page, the forum's
// pages). Such a page is shown as it is, but nothing it names is fetched: pictures come only
// from the folders the window names (regular files, by a relative name inside the folder),
// everything else (files, devices, FIFOs, other schemes, style sheets) stays unloaded. A
// clicked http or https link goes to the desktop's browser; other links do nothing here.

#include <QTextBrowser>

#include <functional>
#include <string>
#include <vector>

namespace pw::app {

class TPageBrowser : public QTextBrowser {
  public:
    explicit TPageBrowser(QWidget* parent = nullptr);

    // Folders (absolute) whose pictures pages may show, by names relative to the folder.
    void SetPictureFolders(std::vector<std::string> folders) { pictureFolders_ = std::move(folders); }
    // Shows the HTML file (a file that is no regular file, or too large, shows an empty page);
    // a link that is not a web link is shown as plain text, since clicking it would do nothing.
    void ShowFile(const std::string& path);

    // An http or https address with a host: what a page may send to the desktop.
    static bool IsWebLink(const QUrl& url);

    QVariant loadResource(int type, const QUrl& name) override;

  private:
    std::vector<std::string> pictureFolders_;
};

} // namespace pw::app
