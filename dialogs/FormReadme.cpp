/*
 * Shows either a plain text or a local HTML page in one modal window. Both views sit in a stack,
 * and ShowText or ShowPage fills its own view before bringing it to the front. The free functions
 * create the dialog on the heap, run it and delete it. Rescoring a listed window writes the result
 * into its entry first and shows the text afterwards, while a trash item goes straight to its
 * stored text. Update information is prepared, shown and then cleared up, also when there is
 * nothing to show.
 */
#include "dialogs/FormReadme.h"

#include "ui/MessageBoxes.h"
#include "ui/PageBrowser.h"
#include "ui/QtText.h"
#include "core/IEList.h"
#include "core/ScoreWindow.h"
#include "core/Trash.h"
#include "core/WindowInfo.h"
#include "net/UpdateCheck.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace pw::app {

TfrmReadme::TfrmReadme(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName("frmReadme");
    setWindowTitle("Popwarden readme");

    scrlbxReadme = new QStackedWidget(this);
    scrlbxReadme->setObjectName("scrlbxReadme");
    // The page comes from the server: it fetches nothing, and only its web links leave it, for
    // the user's own browser.
    wbrwsrReadme = new TPageBrowser(scrlbxReadme);
    wbrwsrReadme->setObjectName("wbrwsrReadme");
    mReadme = new QPlainTextEdit(scrlbxReadme);
    mReadme->setObjectName("mReadme");
    mReadme->setReadOnly(true);
    mReadme->setLineWrapMode(QPlainTextEdit::NoWrap);
    mReadme->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mReadme->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The first widget added to a QStackedWidget becomes the current one, so the browser is in
    // front until ShowText brings the text box forward.
    scrlbxReadme->addWidget(wbrwsrReadme);
    scrlbxReadme->addWidget(mReadme);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    btnClose = new QPushButton("Close", this);
    btnClose->setObjectName("btnClose");
    btnClose->setDefault(true);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // Escape closes the dialog as well: the button is also the cancel button.

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(scrlbxReadme, 1);
    lay->addWidget(line);
    lay->addLayout(buttons);

    resize(kWidth, kHeight);
    // move() takes the top left corner, so half the dialog is subtracted from the screen's centre:
    // at 783 by 522 that is 391 to the left and 260 up.
    if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

void TfrmReadme::ShowText(const std::string& text) {
    mReadme->setPlainText(DisplayText(text));
    scrlbxReadme->setCurrentWidget(mReadme);
}

void TfrmReadme::ShowPage(const std::string& path) {
    wbrwsrReadme->ShowFile(path);
    scrlbxReadme->setCurrentWidget(wbrwsrReadme);
}

bool TfrmReadme::BrowserInFront() const {
    return scrlbxReadme->currentWidget() == wbrwsrReadme;
}

void ShowDetectionReasons(QWidget* parent, const std::string& detail) {
    // exec() runs a nested event loop in which the parent may be destroyed and take the dialog
    // with it. The QPointer is null then, and deleting null does nothing.
    QPointer<TfrmReadme> d = new TfrmReadme(parent);
    d->setWindowTitle(kDetectionReasonsCaption);
    d->ShowText(detail);
    d->exec();
    delete d.data();
}

void SmartReasonsOpen(QWidget* parent, TWindowInfo& entry, platform::WindowSystem& windows, const TSmartEngine& engine,
                      const TScoreOptions& options) {
    const TScoreInput input{.Handle = entry.Handle, .Caption = entry.Caption, .URL = entry.URL, .Age = entry.Age()};
    const TWindowScore score = ScoreWindow(windows, engine, input, true, options);
    // A score without points leaves the entry's earlier Points standing, while Reasons is replaced
    // either way.
    if (score.Points) entry.Points = *score.Points;
    entry.Reasons = score.Reasons;
    // The entry may be gone once the dialog is up (the scan tick refreshes the list).
    ShowDetectionReasons(parent, entry.DetailText());
}

bool SmartReasonsOpen(QWidget* parent, Hwnd window, TIEList& list, platform::WindowSystem& windows,
                      const TSmartEngine& engine, const TScoreOptions& options) {
    TWindowInfo* entry = list.FindByHandle(window);
    if (!entry) return false;
    SmartReasonsOpen(parent, *entry, windows, engine, options);
    return true;
}

void SmartReasonsTrash(QWidget* parent, const TTrashItem& item) {
    ShowDetectionReasons(parent, TrashDetail(item));
}

void ShowReadmePage(QWidget* parent, const std::string& caption, const std::string& pagePath) {
    QPointer<TfrmReadme> d = new TfrmReadme(parent);
    // Qt::Tool contains all the bits of Qt::Dialog, so adding Dialog alone would leave a tool
    // window. The old type is masked out first; the title bar hints lie outside the mask and stay.
    d->setWindowFlags((d->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog | Qt::WindowMaximizeButtonHint);
    d->setWindowTitle(ToQ(caption));
    d->ShowPage(pagePath);
    d->setWindowState(Qt::WindowMaximized);
    d->exec();
    delete d.data();
}

void ShowUpdateInformation(QWidget* parent, const std::string& programFolder) {
    // The page file goes however this ends.
    struct Cleanup {
        const std::string& folder;
        ~Cleanup() { FinishUpdateInfo(folder); }
    } cleanup{programFolder};

    // The cleanup object already exists here, so its destructor also runs if preparing throws. On
    // the normal path it runs after the modal dialog has closed.
    const TUpdateInfoPage page = PrepareUpdateInfo(programFolder);
    switch (page.Status) {
    case TUpdateInfoPage::TStatus::NoInformation:
        MessageBoxes::Show(kNoUpdateInfoText, "Error", MsgIcon::Error);
        return;
    case TUpdateInfoPage::TStatus::ReadFailed:
        MessageBoxes::Show(kUpdateInfoReadFailedText, "Error", MsgIcon::Error);
        return;
    case TUpdateInfoPage::TStatus::Ready:
        break;
    }
    ShowReadmePage(parent, page.Caption, page.PagePath);
}

} // namespace pw::app
