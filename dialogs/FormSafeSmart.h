#pragma once
// TfrmSafeSmart: asks the user before the smart engine kills a suspected pop-up, showing the
// window's caption, address, detection report and a picture of it as the screen shows it.

#include "core/ScanPorts.h"
#include "platform/Types.h"

#include <QDialog>
#include <QImage>
#include <QPointer>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QSplitter;

namespace pw::platform {
class WindowSystem;
}

namespace pw::app {

// A copy of the pixels; empty when the image is empty or its pixels do not fill it.
QImage ToQImage(const TImage& image);

// The picture in its scroll box: natural size at the top left (scroll mode) or stretched to
// the box (stretch mode). A double click asks for the other mode.
class TPopUpImage : public QWidget {
    Q_OBJECT
  public:
    explicit TPopUpImage(QWidget* parent = nullptr);
    void setPicture(const QImage& picture);
    const QImage& picture() const { return picture_; }
    void setStretch(bool stretch);
    bool stretch() const { return stretch_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  signals:
    void doubleClicked();

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

  private:
    QImage picture_;
    bool stretch_ = false;
};

class TfrmSafeSmart : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kWidth = 561;
    static constexpr int kHeight = 371;
    static constexpr int kInfoWidth = 212;

    TfrmSafeSmart(platform::WindowSystem& windows, QWidget* parent = nullptr);

    Hwnd PopupHandle = 0;
    void SetCaption(const std::string& caption);
    void SetURL(const std::string& url);
    void SetInfo(const std::string& info);

    TSafeSmartDecision Decision() const { return decision_; }
    bool SafeSmartEnabled() const;
    bool RememberChoice() const;
    bool StretchMode() const;

    // Modal; "Refresh Image" hides and shows the dialog again without ending it.
    int exec() override;

  protected:
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    void btnRefreshClick();
    void imgPopUpDblClick();
    // Brings the suspect forward and takes its picture.
    void TakePicture();

    platform::WindowSystem& windows_;
    TSafeSmartDecision decision_ = TSafeSmartDecision::Ignore;
    bool refreshing_ = false;
    bool inExec_ = false;

    QLabel* lblCaption = nullptr;
    QLabel* lblURL = nullptr;
    QScrollArea* scrlbxPopUp = nullptr;
    TPopUpImage* imgPopUp = nullptr;
    QPlainTextEdit* mInfo = nullptr;
    QSplitter* spltrInfo = nullptr;
    QPushButton* btnRefresh = nullptr;
    QCheckBox* chckbxSafeSmart = nullptr;
    QPushButton* btnIgnore = nullptr;
    QPushButton* btnCloseIt = nullptr;
    QCheckBox* chckbxRemember = nullptr;
};

// The scan tick's safe-smart question, answered through TfrmSafeSmart. `parent` may be null
// or hidden (the program in the tray); the dialog is centred on the screen either way.
class TSafeSmartDialogPrompt : public SafeSmartPrompt {
  public:
    TSafeSmartDialogPrompt(platform::WindowSystem& windows, QWidget* parent);
    TSafeSmartAnswer ask(const TSafeSmartQuestion& question) override;

  private:
    platform::WindowSystem& windows_;
    QPointer<QWidget> parent_;
};

} // namespace pw::app
