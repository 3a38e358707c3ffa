#include "app/notices/SlidingNotice.h"
#include "ui/DialogParts.h"

#include "ui/QtText.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>

namespace pw::app {

namespace {

QColor FromBgr(unsigned bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QRect DesktopArea() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

TSlidingNotice::TSlidingNotice(const std::string& title, const std::string& text, int timeoutSeconds, int targetY,
                               QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), title_(title), text_(text),
      timeoutSeconds_(timeoutSeconds), targetY_(targetY) {
    setObjectName("msnpMainPopUp");
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(TSlidingNoticeHost::kWidth, TSlidingNoticeHost::kHeight);
    QRect area = DesktopArea();
    startY_ = area.bottom() + 1;
    move(area.right() - TSlidingNoticeHost::kWidth - TSlidingNoticeHost::kStartOffset, startY_);
    slide_.setInterval(10);
    connect(&slide_, &QTimer::timeout, this, &TSlidingNotice::Step);
    life_.setSingleShot(true);
    life_.setInterval(timeoutSeconds * 1000);
    connect(&life_, &QTimer::timeout, this, [this] {
        leaving_ = true;
        slide_.start();
    });
    slide_.start();
}

void TSlidingNotice::Step() {
    int y = this->y();
    if (!leaving_) {
        y = std::max(targetY_, y - TSlidingNoticeHost::kScrollSpeed);
        move(x(), y);
        if (y == targetY_) {
            slide_.stop();
            life_.start();
        }
    } else {
        y += TSlidingNoticeHost::kScrollSpeed;
        move(x(), y);
        if (y >= startY_) close();
    }
}

void TSlidingNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, FromBgr(TSlidingNoticeHost::kBackgroundColour));
    g.setColorAt(1, Qt::white);
    p.fillRect(rect(), g);
    p.setPen(QColor(160, 160, 120));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const int m = TSlidingNoticeHost::kMargin + 2;
    QFont f = ProgramFont();
    QFont bold = f;
    bold.setBold(true);
    p.setPen(Qt::black);
    p.setFont(bold);
    QRect titleRect(m, m, width() - 2 * m, QFontMetrics(bold).height());
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop, DisplayText(title_));
    p.setFont(f);
    p.drawText(QRect(m, titleRect.bottom() + 2, width() - 2 * m, height() - titleRect.bottom() - 2 - m),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, DisplayText(text_));
}

void TSlidingNotice::mousePressEvent(QMouseEvent*) {
    leaving_ = true;
    life_.stop();
    slide_.start();
}

TSlidingNoticeHost::TSlidingNoticeHost(QObject* parent) : QObject(parent) {
    setObjectName("msnpMain");
}

TSlidingNoticeHost::~TSlidingNoticeHost() {
    for (auto& n : notices_)
        delete n.data();
}

void TSlidingNoticeHost::ShowPopUp(const std::string& title, const std::string& text, int timeoutSeconds) {
    std::erase_if(notices_, [](const QPointer<TSlidingNotice>& n) { return n.isNull(); });
    QRect area = DesktopArea();
    // Cascade: each new notice goes on top of those still showing.
    int target = area.bottom() + 1 - kHeight - kStartOffset;
    for (auto& n : notices_)
        target = std::min(target, n->TargetY() - kHeight - kMargin);
    auto* notice = new TSlidingNotice(title, text, timeoutSeconds, target);
    notices_.push_back(notice);
    notice->show();
}

std::vector<TSlidingNotice*> TSlidingNoticeHost::Showing() const {
    std::vector<TSlidingNotice*> out;
    for (auto& n : notices_)
        if (!n.isNull()) out.push_back(n.data());
    return out;
}

} // namespace pw::app
