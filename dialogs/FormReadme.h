#pragma once
// TfrmReadme: a page (the update information) in a browser control, or a read-only text (the
// smart engine's detection reasons) in a text box, above a "Close" button.

#include "platform/Types.h"

#include <QDialog>

#include <string>

class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace pw::platform {
class WindowSystem;
}

namespace pw {
class TIEList;
class TSmartEngine;
class TWindowInfo;
struct TScoreOptions;
struct TTrashItem;
} // namespace pw

namespace pw::app {

class TPageBrowser;

inline constexpr const char* kDetectionReasonsCaption = "Popwarden [Detection reasons]";

class TfrmReadme : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kWidth = 783;
    static constexpr int kHeight = 522;

    explicit TfrmReadme(QWidget* parent = nullptr);

    // Puts the text box in front with `text` in it.
    void ShowText(const std::string& text);
    // Puts the browser in front showing the local HTML file, which fetches nothing it names.
    void ShowPage(const std::string& path);
    bool BrowserInFront() const;

  private:
    QStackedWidget* scrlbxReadme = nullptr;
    TPageBrowser* wbrwsrReadme = nullptr;
    QPlainTextEdit* mReadme = nullptr;
    QPushButton* btnClose = nullptr;
};

// Shows `detail` modally in the readme window captioned "Popwarden [Detection reasons]".
void ShowDetectionReasons(QWidget* parent, const std::string& detail);

// "Smart detection reasons..." (actnSmartReasonsOpen) for the selected row's window: scores it
// with its age ignored, which sets its Points and Reasons, and shows its detail text.
// `options`: ScoreOptionsOf(settings, boss, system).
void SmartReasonsOpen(QWidget* parent, TWindowInfo& entry, platform::WindowSystem& windows, const TSmartEngine& engine,
                      const TScoreOptions& options);
// The same by window handle; false (nothing shown) when the window is not in `list`.
bool SmartReasonsOpen(QWidget* parent, Hwnd window, TIEList& list, platform::WindowSystem& windows,
                      const TSmartEngine& engine, const TScoreOptions& options);

// "(smart) Detection reasons..." (actnSmartReasonsTrash): the detail text the trash item stored
// when the window was killed; nothing is computed again.
void SmartReasonsTrash(QWidget* parent, const TTrashItem& item);

// The update information page (a local HTML file) in the browser, modally and maximised,
// under `caption`.
void ShowReadmePage(QWidget* parent, const std::string& caption, const std::string& pagePath);

// "Update information..." (actnUpdateInfoExecute): the page of "versioninfo.dat" in the
// browser, maximised; an error box when there is none or it cannot be read.
void ShowUpdateInformation(QWidget* parent, const std::string& programFolder);

} // namespace pw::app
