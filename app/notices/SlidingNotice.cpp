#include "app/notices/SlidingNotice.h"
#include "ui/DialogParts.h"

#include "ui/QtText.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace pw::app {

namespace {

QColor FromBgr(unsigned bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// A Wayland client places none of its windows: a tool tip there becomes a pop-up of the window
// that last had input, put where it cannot be seen, and a slide moves nothing. The notice is a
// small window of its own there, which the compositor places (and floats, its size being fixed).
bool Placeable() {
    return !QGuiApplication::platformName().startsWith("wayland");
}

Qt::WindowFlags NoticeFlags() {
    return (Placeable() ? Qt::ToolTip : Qt::Window) | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

QRect DesktopArea() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

} // namespace

TSlidingNotice::TSlidingNotice(const std::string& title, const std::string& text, int timeoutSeconds, int targetY,
                               QWidget* parent)
    : QWidget(parent, NoticeFlags()), title_(title), text_(text),
      timeoutSeconds_(timeoutSeconds), targetY_(targetY) {
    setObjectName("msnpMainPopUp");
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(SizeFor(title, text));
    setToolTip(DisplayText(title + "\n" + text));
    auto* close = new QToolButton(this);
    close->setObjectName("btnClose");
    close->setAutoRaise(true);
    close->setToolTip("Close");
    close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close->setIconSize(QSize(10, 10));
    close->setGeometry(width() - TSlidingNoticeHost::kCloseSize - 3, 3, TSlidingNoticeHost::kCloseSize,
                       TSlidingNoticeHost::kCloseSize);
    connect(close, &QToolButton::clicked, this, &TSlidingNotice::Dismiss);
    QRect area = DesktopArea();
    startY_ = area.bottom() + 1;
    move(area.right() - width() - TSlidingNoticeHost::kStartOffset, startY_);
    slide_.setInterval(10);
    connect(&slide_, &QTimer::timeout, this, &TSlidingNotice::Step);
    life_.setSingleShot(true);
    life_.setInterval(timeoutSeconds * 1000);
    connect(&life_, &QTimer::timeout, this, &TSlidingNotice::Dismiss);
    if (Placeable())
        slide_.start();
    else
        life_.start();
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

namespace {

constexpr int kInner = TSlidingNoticeHost::kMargin + 2;

QFont TitleFont() {
    QFont bold = ProgramFont();
    bold.setBold(true);
    return bold;
}

int TextHeight(const std::string& text, int width) {
    return QFontMetrics(ProgramFont())
        .boundingRect(QRect(0, 0, width, 100000), int(Qt::AlignLeft | Qt::TextWordWrap), DisplayText(text))
        .height();
}

} // namespace

QRect TSlidingNotice::TextRect(QSize size, const std::string&) {
    const int top = kInner + QFontMetrics(TitleFont()).height() + 2;
    return QRect(kInner, top, size.width() - 2 * kInner, size.height() - top - kInner);
}

QSize TSlidingNotice::SizeFor(const std::string& title, const std::string& text) {
    // The title shares its line with the close button.
    const int titleWidth =
        QFontMetrics(TitleFont()).horizontalAdvance(DisplayText(title)) + 2 * kInner + TSlidingNoticeHost::kCloseSize + 4;
    int width = std::clamp(titleWidth, TSlidingNoticeHost::kWidth, TSlidingNoticeHost::kMaxWidth);
    const int chrome = TextRect(QSize(width, 0), title).top() + kInner;
    // A long text gets the wider notice before it gets a taller one.
    if (chrome + TextHeight(text, width - 2 * kInner) > 90) width = TSlidingNoticeHost::kMaxWidth;
    const int height = chrome + TextHeight(text, width - 2 * kInner);
    return {width, std::clamp(height, TSlidingNoticeHost::kHeight, TSlidingNoticeHost::kMaxHeight)};
}

void TSlidingNotice::Dismiss() {
    leaving_ = true;
    life_.stop();
    if (Placeable())
        slide_.start();
    else
        close();
}

void TSlidingNotice::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QLinearGradient g(0, 0, 0, height());
    g.setColorAt(0, FromBgr(TSlidingNoticeHost::kBackgroundColour));
    g.setColorAt(1, Qt::white);
    p.fillRect(rect(), g);
    p.setPen(QColor(160, 160, 120));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    const QFont bold = TitleFont();
    p.setPen(Qt::black);
    p.setFont(bold);
    const QRect titleRect(kInner, kInner, width() - 2 * kInner - TSlidingNoticeHost::kCloseSize - 4,
                          QFontMetrics(bold).height());
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop,
               QFontMetrics(bold).elidedText(DisplayText(title_), Qt::ElideRight, titleRect.width()));
    p.setFont(ProgramFont());
    const QRect textRect = TextRect(size(), title_);
    // Cut at the maximum size: the last line that fits ends in an ellipsis; the tooltip has it all.
    const QString text = DisplayText(text_);
    if (TextHeight(text_, textRect.width()) <= textRect.height()) {
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
        return;
    }
    const QFontMetrics fm(ProgramFont());
    QString shown = text;
    while (!shown.isEmpty() &&
           fm.boundingRect(QRect(0, 0, textRect.width(), 100000), int(Qt::AlignLeft | Qt::TextWordWrap),
                           shown + QChar(0x2026))
                   .height() > textRect.height())
        shown.chop(std::max<qsizetype>(1, shown.size() / 20));
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shown + QChar(0x2026));
}

void TSlidingNotice::mousePressEvent(QMouseEvent*) {
    Dismiss();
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
    const int height = TSlidingNotice::SizeFor(title, text).height();
    int target = area.bottom() + 1 - height - kStartOffset;
    for (auto& n : notices_)
        target = std::min(target, n->TargetY() - height - kMargin);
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
