#pragma once
// The program's help viewer: help pages open in the help window. One window serves the main
// window; a page asked for from a modal dialog opens in a window of that dialog's own, since a
// modal dialog blocks every window that is not its child.

#include "system/Help.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

class QWidget;

namespace pw::app {

class TfrmHelp;

// Every help window opens where the user last left one (this run), not wherever the desktop
// puts a new window.
class THelpWindowViewer : public QObject, public HelpViewer {
  public:
    THelpWindowViewer(QWidget* owner, std::function<void(const std::string&)> openExternal);

    void showPage(const std::string& helpFolder, const std::string& page) override;
    // The window that showed the last page (nullptr before the first).
    TfrmHelp* LastWindow() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* owner_;
    QByteArray geometry_; // of the help window last hidden
    std::function<void(const std::string&)> openExternal_;
    QPointer<TfrmHelp> shared_;
    QPointer<TfrmHelp> last_;
};

} // namespace pw::app
