#include "app/notices/TrayIcon.h"

#include "ui/Icons.h"
#include "ui/QtText.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace pw::app {

std::string CutText(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t n = limit;
    // Back off over continuation bytes so a multi-byte character is dropped whole.
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return text.substr(0, n);
}

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent), icon_(new QSystemTrayIcon(this)) {
    setObjectName("cltrcnMain");
    cycleTimer_.setInterval(100);
    connect(&cycleTimer_, &QTimer::timeout, this, &TTrayIcon::StepCycle);
    dockWait_.setInterval(100);
    connect(&dockWait_, &QTimer::timeout, this, &TTrayIcon::ShowPendingBalloon);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick) emit DoubleClicked();
    });
}

TTrayIcon::~TTrayIcon() = default;

void TTrayIcon::SetImages(QVector<QIcon> images) {
    images_ = std::move(images);
    SetImageIndex(imageIndex_);
}

void TTrayIcon::SetImageIndex(int index) {
    imageIndex_ = index;
    if (!cycleTimer_.isActive() && index >= 0 && index < images_.size()) ApplyIcon(images_[index]);
}

void TTrayIcon::SetCycleImages(QVector<QIcon> images) {
    cycleImages_ = std::move(images);
    cycleIndex_ = 0;
}

void TTrayIcon::SetCycling(bool on) {
    if (on && !cycleImages_.isEmpty()) {
        cycleIndex_ = 0;
        ApplyIcon(cycleImages_[0]);
        cycleTimer_.start();
    } else {
        cycleTimer_.stop();
        SetImageIndex(imageIndex_);
    }
}

void TTrayIcon::StepCycle() {
    if (cycleImages_.isEmpty()) return;
    cycleIndex_ = (cycleIndex_ + 1) % cycleImages_.size();
    ApplyIcon(cycleImages_[cycleIndex_]);
}

void TTrayIcon::ApplyIcon(const QIcon& icon) {
    icon_->setIcon(icon);
}

void TTrayIcon::SetHint(const std::string& hint) {
    hint_ = hint;
    icon_->setToolTip(DisplayText(hint));
}

void TTrayIcon::SetMenu(QMenu* menu) {
    icon_->setContextMenu(menu);
    connect(menu, &QMenu::aboutToShow, this, &TTrayIcon::MenuAboutToShow);
}

void TTrayIcon::SetVisible(bool visible) {
    visible_ = visible;
    icon_->setVisible(visible);
}

namespace {
std::optional<bool> availableForTests;
}

bool TTrayIcon::Available() {
    return availableForTests.value_or(QSystemTrayIcon::isSystemTrayAvailable());
}

void TTrayIcon::SetAvailableForTests(std::optional<bool> available) {
    availableForTests = available;
}

void TTrayIcon::ShowBalloon(const std::string& title, const std::string& text, int icon, int timeoutSeconds) {
    lastBalloon_ = {CutText(title, kTitleLimit), CutText(text, kTextLimit), icon, timeoutSeconds};
    hasBalloon_ = true;
    dockWaited_ = 0;
    ShowPendingBalloon();
}

void TTrayIcon::ShowPendingBalloon() {
    if (!hasBalloon_) {
        dockWait_.stop();
        return;
    }
    // A host docks a new icon within a moment; after three seconds the balloon shows anyway.
    if (icon_->isVisible() && icon_->geometry().isEmpty() && dockWaited_ < 30) {
        ++dockWaited_;
        if (!dockWait_.isActive()) dockWait_.start();
        return;
    }
    dockWait_.stop();
    QSystemTrayIcon::MessageIcon kind = QSystemTrayIcon::NoIcon;
    if (lastBalloon_.Icon == 1) kind = QSystemTrayIcon::Information;
    if (lastBalloon_.Icon == 2) kind = QSystemTrayIcon::Warning;
    if (lastBalloon_.Icon == 3) kind = QSystemTrayIcon::Critical;
    icon_->showMessage(DisplayText(lastBalloon_.Title), DisplayText(lastBalloon_.Text), kind,
                       lastBalloon_.TimeoutSeconds * 1000);
}

void TTrayIcon::HideBalloon() {
    dockWait_.stop();
    if (!hasBalloon_) return;
    hasBalloon_ = false;
    // A new, empty message with the shortest life replaces the one showing.
    icon_->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 1);
}

namespace {

QVector<QIcon> Frames(QColor base, bool upward) {
    QVector<QIcon> out;
    for (int i = 0; i < 4; ++i) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(base);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.setBrush(Qt::white);
        int y = upward ? 11 - i * 2 : 3 + i * 2;
        p.drawRect(6, y, 4, 2);
        out.push_back(QIcon(pm));
    }
    return out;
}

} // namespace

QVector<QIcon> MakeMainImages() {
    // Only the state pictures are ever chosen; every other index shows the program's icon.
    QVector<QIcon> out(20, ProgramIcon());
    out[9] = TrayIconOf(TrayPicture::Running);
    out[10] = TrayIconOf(TrayPicture::Saved);
    out[11] = TrayIconOf(TrayPicture::Kill);
    out[18] = TrayIconOf(TrayPicture::Off);
    return out;
}

QVector<QIcon> MakeSendImages() {
    return Frames(QColor(40, 120, 200), true);
}
QVector<QIcon> MakeReceiveImages() {
    return Frames(QColor(40, 160, 120), false);
}

} // namespace pw::app
