/*
 * Asks the user whether a suspected pop-up should be closed, with a picture of it beside the
 * detection report. ask() builds the dialog, fills it, runs it and copies the answer out before
 * deleting it. Showing the dialog takes the picture, so PopupHandle must be set before exec(). A
 * refresh is therefore a hide followed by a new show, which exec() turns into another round of its
 * loop instead of an end. The picture widget and its scroll area each hold part of the stretch
 * mode and have to be switched together.
 */
#include "dialogs/FormSafeSmart.h"
#include "ui/DialogParts.h"

#include "ui/Hints.h"
#include "ui/QtText.h"
#include "ui/TestLog.h"
#include "core/ScanCycle.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <cstring>

namespace pw::app {

namespace {

const char* const kTitle = "Safe Smart!";
const char* const kExplanation =
    "The smart engine detected a window which could be a pop-up. Because you have enabled the Safe Smart function, "
    "Popwarden needs your confirmation before killing it.";
const char* const kImageHint = "Doubleclick the image to switch between 'stretch' and 'scroll' mode";

// Captions and addresses come from web pages: never let a label read them as markup.
QLabel* PlainLabel(const QString& text, QWidget* parent, bool bold = false) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}

} // namespace

QImage ToQImage(const TImage& image) {
    if (image.empty()) return {};
    const auto w = static_cast<std::size_t>(image.Width);
    const auto h = static_cast<std::size_t>(image.Height);
    // The row copies below read Width times Height pixels, so a shorter buffer is refused: a 3 by
    // 2 image needs 6 pixels, and with 5 the result is a null image.
    if (image.Pixels.size() < w * h) return {};
    // A screen copy is opaque whatever its alpha byte says.
    QImage out(image.Width, image.Height, QImage::Format_RGB32);
    // QImage is null when its memory cannot be allocated, and there would be no rows to copy into.
    if (out.isNull()) return {};
    // Source rows are packed without padding, so row y starts at pixel y * w. With a width of 3,
    // row 2 starts at pixel 6 and 12 bytes are copied. The target address comes from scanLine(),
    // which keeps the copy independent of QImage's own row layout.
    for (std::size_t y = 0; y < h; ++y)
        std::memcpy(out.scanLine(static_cast<int>(y)), image.Pixels.data() + y * w, w * sizeof(std::uint32_t));
    return out;
}

// ---- TPopUpImage -------------------------------------------------------------------------------

TPopUpImage::TPopUpImage(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void TPopUpImage::setPicture(const QImage& picture) {
    picture_ = picture;
    updateGeometry();
    // In scroll mode the widget has to take the picture's size itself, because the scroll area
    // does not resize it. In stretch mode the area sets the size, and a resize here would work
    // against it.
    if (!stretch_) resize(picture_.size());
    update();
}

void TPopUpImage::setStretch(bool stretch) {
    stretch_ = stretch;
    updateGeometry();
    if (!stretch_) resize(picture_.size());
    update();
}

QSize TPopUpImage::sizeHint() const {
    return picture_.size();
}

QSize TPopUpImage::minimumSizeHint() const {
    // In stretch mode the picture takes whatever room the box has.
    return {1, 1};
}

void TPopUpImage::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter p(this);
    if (stretch_)
        p.drawImage(rect(), picture_);
    else
        p.drawImage(0, 0, picture_);
}

void TPopUpImage::mouseDoubleClickEvent(QMouseEvent*) {
    // The widget does not switch modes itself, since the scroll area around it must change as
    // well; imgPopUpDblClick does both.
    emit doubleClicked();
}

// ---- TfrmSafeSmart -----------------------------------------------------------------------------

TfrmSafeSmart::TfrmSafeSmart(platform::WindowSystem& windows, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      windows_(windows) {
    setObjectName("frmSafeSmart");
    setWindowTitle("Popwarden");
    setSizeGripEnabled(true);

    QWidget* pnlTop = MakeTitleBand(this, kTitle, kExplanation, "lblExplanation");

    auto* pnlInfo = new QWidget(this);
    pnlInfo->setObjectName("pnlInfo");
    lblCaption = PlainLabel({}, pnlInfo, true);
    lblCaption->setObjectName("lblCaption");
    lblURL = PlainLabel({}, pnlInfo, true);
    lblURL->setObjectName("lblURL");
    // A long caption or address must not widen the dialog.
    for (QLabel* l : {lblCaption, lblURL})
        l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* infoLay = new QVBoxLayout(pnlInfo);
    infoLay->setSpacing(1);
    infoLay->addWidget(PlainLabel("Caption:", pnlInfo));
    infoLay->addWidget(lblCaption);
    infoLay->addWidget(PlainLabel("URL:", pnlInfo));
    infoLay->addWidget(lblURL);

    spltrInfo = new QSplitter(Qt::Horizontal, this);
    spltrInfo->setObjectName("spltrInfo");
    spltrInfo->setChildrenCollapsible(false);
    scrlbxPopUp = new QScrollArea(spltrInfo);
    scrlbxPopUp->setObjectName("scrlbxPopUp");
    scrlbxPopUp->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Matches the initial stretch_ value of false: the dialog opens in scroll mode.
    scrlbxPopUp->setWidgetResizable(false);
    imgPopUp = new TPopUpImage;
    imgPopUp->setObjectName("imgPopUp");
    SetHint(imgPopUp, kImageHint);
    // The scroll area takes ownership of the widget here, which is why it was created without a
    // parent.
    scrlbxPopUp->setWidget(imgPopUp);
    mInfo = new QPlainTextEdit(spltrInfo);
    mInfo->setObjectName("mInfo");
    mInfo->setReadOnly(true);
    // The reasons wrap at the pane's edge: a cut line hides the points it ends with.
    mInfo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    mInfo->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    mInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    spltrInfo->addWidget(scrlbxPopUp);
    spltrInfo->addWidget(mInfo);
    // Extra width goes to the picture when the dialog grows, and the report pane keeps its own.
    // The starting split is 561 - 212 = 349 for the picture and 212 for the report.
    spltrInfo->setStretchFactor(0, 1);
    spltrInfo->setStretchFactor(1, 0);
    spltrInfo->setSizes({kWidth - kInfoWidth, kInfoWidth});
    connect(imgPopUp, &TPopUpImage::doubleClicked, this, &TfrmSafeSmart::imgPopUpDblClick);

    auto* pnlBottom = new QWidget(this);
    pnlBottom->setObjectName("pnlBottom");
    btnRefresh = new QPushButton("Refresh Image", pnlBottom);
    btnRefresh->setObjectName("btnRefresh");
    btnRefresh->setAutoDefault(false);
    chckbxSafeSmart = new QCheckBox("Safe smart enabled", pnlBottom);
    chckbxSafeSmart->setObjectName("chckbxSafeSmart");
    chckbxSafeSmart->setChecked(true);
    btnIgnore = new QPushButton("Ignore it!", pnlBottom);
    btnIgnore->setObjectName("btnIgnore");
    // Enter alone never kills a window.
    btnIgnore->setDefault(true);
    btnCloseIt = new QPushButton("Close it!", pnlBottom);
    btnCloseIt->setObjectName("btnCloseIt");
    // An auto-default button becomes the default one when it gets the focus, and Enter would then
    // press it. Switching that off keeps Enter with "Ignore it!".
    btnCloseIt->setAutoDefault(false);
    chckbxRemember = new QCheckBox("Remember choice", pnlBottom);
    chckbxRemember->setObjectName("chckbxRemember");
    auto* bottomLay = new QHBoxLayout(pnlBottom);
    bottomLay->setContentsMargins(6, 4, 6, 4);
    bottomLay->setSpacing(4);
    bottomLay->addWidget(btnRefresh);
    bottomLay->addWidget(chckbxSafeSmart);
    bottomLay->addStretch(1);
    bottomLay->addWidget(btnIgnore);
    bottomLay->addWidget(btnCloseIt);
    bottomLay->addWidget(chckbxRemember);

    connect(btnRefresh, &QPushButton::clicked, this, &TfrmSafeSmart::btnRefreshClick);
    connect(btnIgnore, &QPushButton::clicked, this, [this] {
        decision_ = TSafeSmartDecision::Ignore;
        reject();
    });
    // This is the one place that sets the decision to Close. Escape or the frame's close button
    // leaves the initial Ignore untouched.
    connect(btnCloseIt, &QPushButton::clicked, this, [this] {
        decision_ = TSafeSmartDecision::Close;
        accept();
    });

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(pnlTop);
    lay->addWidget(pnlInfo);
    lay->addWidget(spltrInfo, 1);
    lay->addWidget(pnlBottom);

    resize(kWidth, kHeight);
    FitOnScreen(this);
}

void TfrmSafeSmart::SetCaption(const std::string& caption) {
    lblCaption->setText(ToQ(caption));
}

void TfrmSafeSmart::SetURL(const std::string& url) {
    lblURL->setText(ToQ(url));
}

void TfrmSafeSmart::SetInfo(const std::string& info) {
    mInfo->setPlainText(DisplayText(info));
}

bool TfrmSafeSmart::SafeSmartEnabled() const {
    return chckbxSafeSmart->isChecked();
}

bool TfrmSafeSmart::RememberChoice() const {
    return chckbxRemember->isChecked();
}

bool TfrmSafeSmart::StretchMode() const {
    return imgPopUp->stretch();
}

// Runs the modal loop again for as long as it ended because of a refresh. hide() makes
// QDialog::exec() return just as a real close does, and refreshing_ tells the two apart.
int TfrmSafeSmart::exec() {
    QPointer<TfrmSafeSmart> self(this);
    int result = QDialog::Rejected;
    inExec_ = true;
    do {
        // Reset before each round; otherwise one refresh would make the next ordinary close show
        // the dialog again.
        refreshing_ = false;
        result = QDialog::exec();
        // The dialog can be deleted with its parent inside the nested loop. No member may be
        // touched after that, so the local pointer is checked before refreshing_ is read.
        if (!self) return QDialog::Rejected;
        // Lets the window system take the dialog off the screen before the new picture.
        if (refreshing_) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    } while (refreshing_);
    inExec_ = false;
    return result;
}

void TfrmSafeSmart::showEvent(QShowEvent* e) {
    // A spontaneous show event comes from the window system, for example on restoring a minimised
    // window, and keeps the old picture. Other show events arrive just before the dialog appears,
    // so it does not yet cover the suspect.
    if (!e->spontaneous()) TakePicture();
    QDialog::showEvent(e);
}

void TfrmSafeSmart::changeEvent(QEvent* e) {
    // ActivationChange is sent on losing activation as well as on gaining it, hence the extra
    // test.
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) raise();
    QDialog::changeEvent(e);
}

void TfrmSafeSmart::TakePicture() {
    // Without a handle there is nothing to photograph, and the picture already held stays as it
    // is.
    if (PopupHandle == 0) return;
    // The suspect comes forward before the capture, because the picture shows the window as it is
    // on the screen, with whatever covers it.
    BringSuspectForward(windows_, PopupHandle);
    imgPopUp->setPicture(ToQImage(CaptureWindow(windows_, PopupHandle)));
}

void TfrmSafeSmart::btnRefreshClick() {
    if (inExec_) {
        // Hiding ends the modal loop; exec() shows the dialog again, which takes the new picture.
        refreshing_ = true;
        hide();
    } else {
        // Outside exec() there is no loop to show the dialog again, so the two steps follow each
        // other directly and showEvent takes the picture.
        hide();
        show();
    }
}

void TfrmSafeSmart::imgPopUpDblClick() {
    scrlbxPopUp->horizontalScrollBar()->setValue(0);
    scrlbxPopUp->verticalScrollBar()->setValue(0);
    const bool stretch = !imgPopUp->stretch();
    // The area changes before the image does. On the way back to scroll mode, the area must
    // already have stopped sizing the widget when setStretch(false) gives it the picture's natural
    // size.
    scrlbxPopUp->setWidgetResizable(stretch);
    imgPopUp->setStretch(stretch);
}

// ---- TSafeSmartDialogPrompt --------------------------------------------------------------------

TSafeSmartDialogPrompt::TSafeSmartDialogPrompt(platform::WindowSystem& windows, QWidget* parent)
    : windows_(windows), parent_(parent) {}

TSafeSmartAnswer TSafeSmartDialogPrompt::ask(const TSafeSmartQuestion& question) {
    if (TestLog::Enabled()) TestLog::Write("SAFESMART|" + question.Caption + "|" + question.URL);
    // parent_ is a QPointer, so a parent destroyed in the meantime gives null here and the dialog
    // opens without one.
    QPointer<TfrmSafeSmart> d = new TfrmSafeSmart(windows_, parent_.data());
    d->PopupHandle = question.Handle;
    d->SetCaption(question.Caption);
    d->SetURL(question.URL);
    d->SetInfo(question.Detail);
    d->exec();
    TSafeSmartAnswer answer;
    // Gone with its parent (the program is ending): nothing was decided.
    if (!d) return answer;
    // The answer is copied while the dialog still exists. Both check boxes are passed on whichever
    // way the dialog was closed, so "Remember choice" can go with an Ignore too.
    answer.Decision = d->Decision();
    answer.SafeSmartEnabled = d->SafeSmartEnabled();
    answer.Remember = d->RememberChoice();
    delete d.data();
    return answer;
}

} // namespace pw::app
