#include "dialogs/HelpWindowViewer.h"

#include "dialogs/FormHelp.h"
#include "ui/QtText.h"

#include <QApplication>

namespace pw::app {

THelpWindowViewer::THelpWindowViewer(QWidget* owner, std::function<void(const std::string&)> openExternal)
    : owner_(owner), openExternal_(std::move(openExternal)) {}

TfrmHelp* THelpWindowViewer::LastWindow() const {
    return last_.data();
}

void THelpWindowViewer::showPage(const std::string& helpFolder, const std::string& page) {
    TfrmHelp* window = nullptr;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        window = modal->findChild<TfrmHelp*>(QString(), Qt::FindDirectChildrenOnly);
        if (!window) window = new TfrmHelp(modal, openExternal_);
    } else {
        if (!shared_) shared_ = new TfrmHelp(owner_, openExternal_);
        window = shared_;
    }
    window->ShowPage(ToQ(helpFolder), ToQ(page));
    window->show();
    window->raise();
    window->activateWindow();
    last_ = window;
}

} // namespace pw::app
