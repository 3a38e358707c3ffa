/*
 * Shows HTML pages from one local folder and passes web and mail links out through a callback.
 * ShowPage has to come first, because Navigate turns every page down while helpFolder_ is empty.
 * ShowPage, the Contents button and clicked links to local files all end in Navigate, which loads
 * the page or puts up a note. Back and Forward act on the browser's own history, and the caption
 * follows them through sourceChanged.
 */
#include "dialogs/FormHelp.h"

#include "ui/DialogParts.h"
#include "ui/QtText.h"
#include "system/HelpTopics.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace pw::app {

namespace {

// The look of every help page, kept here so that the pages stay plain documents.
const char* const kHelpStyle = R"(
body { font-family: Verdana, sans-serif; font-size: 9pt; }
h1 { font-size: 15pt; color: #1f3f7f; }
h2 { font-size: 11pt; color: #1f3f7f; margin-top: 14px; }
code, .key { font-family: "Courier New", monospace; }
table { border-collapse: collapse; }
th { background-color: #dde4f0; text-align: left; }
.note { background-color: #fff8d8; }
.nav { color: #606060; }
)";

} // namespace

TfrmHelp::TfrmHelp(QWidget* parent, std::function<void(const std::string&)> openExternal)
    : QDialog(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                          Qt::WindowCloseButtonHint),
      openExternal_(std::move(openExternal)) {
    setObjectName("frmHelp");
    setWindowTitle("Popwarden - [Help]");
    setFont(ProgramFont());

    wbrwsrHelp = new QTextBrowser(this);
    wbrwsrHelp->setObjectName("wbrwsrHelp");
    // The browser now only reports a clicked link. If it opened links itself, they would bypass
    // the folder check in Navigate and the hand-over to outside programs.
    wbrwsrHelp->setOpenLinks(false);
    // A default style sheet affects only HTML loaded after it is set, so this comes before the
    // first page.
    wbrwsrHelp->document()->setDefaultStyleSheet(kHelpStyle);
    connect(wbrwsrHelp, &QTextBrowser::anchorClicked, this, &TfrmHelp::wbrwsrHelpAnchorClicked);
    connect(wbrwsrHelp, &QTextBrowser::sourceChanged, this, [this] { UpdateCaption(); });

    btnContents = new QPushButton("&Contents", this);
    btnContents->setObjectName("btnContents");
    btnBack = new QPushButton("&Back", this);
    btnBack->setObjectName("btnBack");
    btnBack->setEnabled(false);
    btnForward = new QPushButton("&Forward", this);
    btnForward->setObjectName("btnForward");
    btnForward->setEnabled(false);
    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    for (QPushButton* b : {btnContents, btnBack, btnForward, btnClose})
        b->setAutoDefault(false);
    // The address is built at the click, since helpFolder_ is still empty while the constructor
    // runs.
    connect(btnContents, &QPushButton::clicked, this,
            [this] { Navigate(QUrl::fromLocalFile(QDir(helpFolder_).filePath(QString(help::kDefaultPage) + ".htm"))); });
    connect(btnBack, &QPushButton::clicked, wbrwsrHelp, &QTextBrowser::backward);
    connect(btnForward, &QPushButton::clicked, wbrwsrHelp, &QTextBrowser::forward);
    // The browser's history drives both buttons; they start disabled because there is no history
    // yet.
    connect(wbrwsrHelp, &QTextBrowser::backwardAvailable, btnBack, &QPushButton::setEnabled);
    connect(wbrwsrHelp, &QTextBrowser::forwardAvailable, btnForward, &QPushButton::setEnabled);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnContents);
    buttons->addWidget(btnBack);
    buttons->addWidget(btnForward);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(wbrwsrHelp, 1);
    lay->addLayout(buttons);
    resize(660, 560);
}

void TfrmHelp::ShowPage(const QString& helpFolder, const QString& page) {
    // Stored as an absolute path because Navigate compares it with the absolute path of each page.
    // From /opt/app, the folder "help" becomes "/opt/app/help".
    helpFolder_ = QDir(helpFolder).absolutePath();
    Navigate(QUrl::fromLocalFile(QDir(helpFolder_).filePath(page)));
}

QString TfrmHelp::CurrentPage() const {
    const QUrl source = wbrwsrHelp->source();
    QString page = QDir(helpFolder_).relativeFilePath(source.toLocalFile());
    // toLocalFile() drops the fragment, so it is put back here: page a.htm opened at "top" gives
    // "a.htm#top".
    if (source.hasFragment()) page += "#" + source.fragment();
    return page;
}

void TfrmHelp::wbrwsrHelpAnchorClicked(const QUrl& link) {
    // Links are relative to the page on show: "b.htm#x" clicked in /help/a.htm becomes
    // /help/b.htm#x, and a bare "#x" stays on a.htm.
    const QUrl target = wbrwsrHelp->source().resolved(link);
    if (!target.isLocalFile()) {
        // Web pages and mail go to the user's own programs; nothing else leaves the window.
        const QString scheme = target.scheme().toLower();
        // A link with another scheme, such as ftp, is dropped without a message, and so is a web
        // link when no callback was given.
        const bool known = scheme == "http" || scheme == "https" || scheme == "mailto";
        if (known && openExternal_) openExternal_(FromQ(target.toString()));
        return;
    }
    Navigate(target);
}

void TfrmHelp::Navigate(const QUrl& url) {
    const QString file = url.toLocalFile();
    const QFileInfo info(file);
    // Only the help folder's own pages are shown here.
    const bool inFolder = !helpFolder_.isEmpty() && info.absolutePath() == helpFolder_;
    // The folder match is exact, so with /help as the folder, /help/sub/a.htm gets the note as
    // well. isFile() also turns down a directory or a missing name.
    if (inFolder && info.isFile()) {
        wbrwsrHelp->setSource(url, QTextDocument::HtmlResource);
    } else {
        // The file name can come from a link, so it is escaped before it goes into the markup.
        wbrwsrHelp->setHtml("<h1>Page not found</h1><p>This help page is not there: <code>" +
                            info.fileName().toHtmlEscaped() +
                            "</code></p><p>Press <b>Back</b> or <b>Contents</b> to go on.</p>");
    }
    // Called directly because setHtml() changes the document without setting a new source. The
    // note has no title, so the caption falls back to the plain one.
    UpdateCaption();
}

void TfrmHelp::UpdateCaption() {
    const QString title = wbrwsrHelp->documentTitle();
    setWindowTitle(title.isEmpty() ? QString("Popwarden - [Help]") : "Popwarden - [Help] " + title);
}

} // namespace pw::app
