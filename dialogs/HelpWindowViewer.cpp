/*
 * Picks or creates the help window that can take input at the moment, shows the page in it and
 * remembers it as the last one. An event filter on each window stores its geometry as it closes or
 * hides, and the next window to be shown takes that geometry over.
 */
#include "dialogs/HelpWindowViewer.h"

#include "dialogs/FormHelp.h"
#include "ui/QtText.h"

#include <QApplication>
#include <QEvent>

namespace pw::app {

THelpWindowViewer::THelpWindowViewer(QWidget* owner, std::function<void(const std::string&)> openExternal)
    : owner_(owner), openExternal_(std::move(openExternal)) {}

TfrmHelp* THelpWindowViewer::LastWindow() const {
    return last_.data();
}

void THelpWindowViewer::showPage(const std::string& helpFolder, const std::string& page) {
    TfrmHelp* window = nullptr;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        // Direct children only, with any object name: a second request from the same dialog reuses
        // its help window.
        window = modal->findChild<TfrmHelp*>(QString(), Qt::FindDirectChildrenOnly);
        if (!window) window = new TfrmHelp(modal, openExternal_);
    } else {
        // The pointer turns null when the window is destroyed, so a new one is made then.
        if (!shared_) shared_ = new TfrmHelp(owner_, openExternal_);
        window = shared_;
    }
    // A window already on screen is left where the user has it. The geometry is empty until a help
    // window has been closed or hidden.
    if (!window->isVisible() && !geometry_.isEmpty()) window->restoreGeometry(geometry_);
    window->removeEventFilter(this);
    window->installEventFilter(this);
    window->ShowPage(ToQ(helpFolder), ToQ(page));
    window->show();
    window->raise();
    window->activateWindow();
    last_ = window;
}

bool THelpWindowViewer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide || event->type() == QEvent::Close)
        if (auto* window = qobject_cast<TfrmHelp*>(watched)) geometry_ = window->saveGeometry();
    // The filter only watches: the event goes on to the window.
    return QObject::eventFilter(watched, event);
}

} // namespace pw::app
