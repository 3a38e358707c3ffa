/*
 * Fills the About page and drives its two timers. FillStatistics puts the counts and versions into
 * the labels, StartUptime then loads the uptime record and sets the uptime timer going, and the
 * animation timer runs only while the page is shown. Each statistics label carries its own text
 * pattern, from which the shown text is made afresh at every update. The picture is drawn once,
 * and each animation tick paints the wave from that unchanged image.
 */
#include "dialogs/SettingsAboutPage.h"

#include "base/DateTime.h"
#include "core/ScanCycle.h"
#include "core/Settings.h"
#include "platform/Platform.h"
#include "system/Win32Calls.h"
#include "ui/QtText.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace pw::app {

namespace {

constexpr int kPictureWidth = 412;
constexpr int kPictureHeight = 150;
constexpr int kUptimeMs = 50;
constexpr int kAnimationMs = 40;
// The reader reads the file again once a second, not at every tick.

QLabel* Stat(QWidget* parent, QLayout* lay, const char* name, const char* text) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    // The pattern is kept apart from the text, because setText overwrites the placeholders and the
    // next update would find none to fill.
    l->setProperty("format", QString(text));
    l->setWordWrap(true);
    lay->addWidget(l);
    return l;
}

QString Format(const QLabel* l) {
    return l->property("format").toString();
}

} // namespace

TSettingsAboutPage::TSettingsAboutPage(TSettingsWork& work, QWidget* parent)
    : TSettingsPage(work, "tbshtAbout", parent) {
    // The cast is unchecked: the base class must have installed a QVBoxLayout by now.
    auto* lay = static_cast<QVBoxLayout*>(layout());
    auto* stats = new QGroupBox(" [ Statistics ] ", this);
    auto* s = new QVBoxLayout(stats);
    s->setSpacing(2);
    lblStatLaunches = Stat(stats, s, "lblStatLaunches", "You have launched Popwarden %d times...");
    lblStatBLKills = Stat(stats, s, "lblStatBLKills", "There were %d windows killed which were on your blacklists...");
    lblStatSmartKills = Stat(stats, s, "lblStatSmartKills", "The smart engine killed %d pop-ups for you!");
    lblStatWindowsUptime = Stat(stats, s, "lblStatWindowsUptime",
                                "And windows has been up for %d days, %d hours, %d minutes and %d seconds...");
    lblWinUptimeRecord =
        Stat(stats, s, "lblWinUptimeRecord", "Windows uptime record: %d days, %d hours, %d minutes and %d seconds...");
    lblStatWinVersion =
        Stat(stats, s, "lblStatWinVersion", "You are currently using windows version: %d.%d build %d...");
    lblStatWindowsName = Stat(stats, s, "lblStatWindowsName", "(that is %s)");
    auto* tip = new QLabel("btw. Try CTRL + some cursors :)", stats);
    tip->setObjectName("lblTry");
    QPalette grey = tip->palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    tip->setPalette(grey);
    s->addWidget(tip);
    lay->addWidget(stats);

    // The picture must exist before the first Paint below, which reads it.
    imgFoo_ = MakePicture();
    imgAbout = new QLabel(this);
    imgAbout->setObjectName("imgAbout");
    imgAbout->setFixedSize(kPictureWidth, kPictureHeight);
    imgAbout->setPixmap(QPixmap::fromImage(wave_.Paint(imgFoo_)));
    // A child of the picture label and in no layout, so it lies over the picture and has to be
    // sized and moved by hand.
    lblVersion = new QLabel(imgAbout);
    lblVersion->setObjectName("lblVersion");
    QFont bold = lblVersion->font();
    bold.setBold(true);
    lblVersion->setFont(bold);
    QPalette white = lblVersion->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    lblVersion->setPalette(white);
    lay->addWidget(imgAbout, 0, Qt::AlignHCenter);
    lay->addStretch(1);

    tmrAnim_.setObjectName("tmrAnim");
    tmrAnim_.setInterval(kAnimationMs);
    connect(&tmrAnim_, &QTimer::timeout, this, [this] { AnimationTick(); });
    tmrWindowsUptime_.setObjectName("tmrWindowsUptime");
    tmrWindowsUptime_.setInterval(kUptimeMs);
    connect(&tmrWindowsUptime_, &QTimer::timeout, this, [this] { UptimeTick(); });
}

TSettingsAboutPage::~TSettingsAboutPage() = default;

QImage TSettingsAboutPage::MakePicture() {
    // Black is where the wave shows; the rest stays as drawn.
    QImage img(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    // Smoothing would blend the edges of the letters with the black ground into in-between shades,
    // which are neither wave area nor letter colour.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setRenderHint(QPainter::TextAntialiasing, false);
    QFont title("Verdana");
    title.setPixelSize(44);
    title.setBold(true);
    title.setItalic(true);
    p.setFont(title);
    p.setPen(QColor(250, 250, 250));
    p.drawText(QRect(0, 18, kPictureWidth, 60), Qt::AlignHCenter | Qt::AlignVCenter, "Popwarden");
    QFont sub("Verdana");
    sub.setPixelSize(13);
    p.setFont(sub);
    p.setPen(QColor(200, 200, 200));
    p.drawText(QRect(0, 78, kPictureWidth, 24), Qt::AlignHCenter | Qt::AlignVCenter,
               "keeps the pop-ups out of your way");
    p.setPen(QColor(90, 90, 90));
    // An outline reaches one pixel beyond the given width and height, so 411 and 149 put its far
    // edges on the last column and row.
    p.drawRect(0, 0, kPictureWidth - 1, kPictureHeight - 1);
    return img;
}

// Each round replaces the first "%d" still left, so the values land from left to right: 90061000
// ms becomes 1 day, 1 hour, 1 minute and 1 second. The pattern must hold four placeholders.
QString TSettingsAboutPage::FormatUptime(const QString& format, std::uint32_t ms) {
    const TSpanParts p = SplitSpan(ms);
    QString out = format;
    for (std::uint32_t v : {p.Days, p.Hours, p.Minutes, p.Seconds})
        out.replace(out.indexOf("%d"), 2, QString::number(v));
    return out;
}

// The counts come from the working copy of the settings, unlike the uptime record, which
// StartUptime reads from the live settings file.
void TSettingsAboutPage::FillStatistics() {
    const TSettings& s = *work_.Copy;
    lblStatLaunches->setText(Format(lblStatLaunches).replace("%d", QString::number(s.Launches())));
    lblStatBLKills->setText(Format(lblStatBLKills).replace("%d", QString::number(s.BlacklistsKills())));
    lblStatSmartKills->setText(Format(lblStatSmartKills).replace("%d", QString::number(s.SmartEngineKills())));
    platform::System& sys = *work_.Host->Platform->system;
    const platform::VersionRecord v = sys.versionRecord();
    QString version = Format(lblStatWinVersion);
    for (std::uint32_t n : {v.Major, v.Minor, v.Build})
        version.replace(version.indexOf("%d"), 2, QString::number(n));
    lblStatWinVersion->setText(version);
    lblStatWindowsName->setText(Format(lblStatWindowsName).replace("%s", ToQ(GetWindowsName(sys))));

    std::vector<std::string> info;
    ReadVersionInfo(sys, work_.Host->ExePath, {}, info);
    lblVersion->setText(ToQ("Version " + GetVersionValue("FileVersion", info)));
    // The label must take the size of its new text first, as its height sets the position: a
    // height of 16 gives y = 150 - 16 - 4 = 130.
    lblVersion->adjustSize();
    lblVersion->move(6, kPictureHeight - lblVersion->height() - 4);
    // Before StartUptime the file name is empty and the record is 0, so this shows the current
    // uptime in both lines and leaves the timer stopped.
    UptimeTick();
}

// The record has to be read before the first tick, which compares it with the current uptime.
void TSettingsAboutPage::StartUptime() {
    uptimeFile_ = work_.Host->Settings->FileName();
    // Read once: the record written while the page is open is never above the uptime shown.
    record_ = ReadHighestUptime(uptimeFile_);
    UptimeTick();
    tmrWindowsUptime_.start();
}

// The timer is stopped during the update and started again at the end, so the 50 ms count from the
// end of one update to the next. It is started again only once a file name is set.
void TSettingsAboutPage::UptimeTick() {
    tmrWindowsUptime_.stop();
    const std::uint32_t now = work_.Host->Platform->system->tickCount();
    lblStatWindowsUptime->setText(FormatUptime(Format(lblStatWindowsUptime), now));
    // The larger value is shown: with a record of 5 days and an uptime of 2 hours the line says 5
    // days, and it follows the uptime once that passes the record.
    lblWinUptimeRecord->setText(FormatUptime(Format(lblWinUptimeRecord), std::max(record_, now)));
    if (!uptimeFile_.empty()) tmrWindowsUptime_.start();
}

// An exception must not escape into Qt's event loop. The wave is reset instead, the old picture
// stays for this tick, and the timer runs on.
void TSettingsAboutPage::AnimationTick() {
    try {
        wave_.Step();
        imgAbout->setPixmap(QPixmap::fromImage(wave_.Paint(imgFoo_)));
    } catch (const std::exception&) {
        wave_.Reset();
    }
}

bool TSettingsAboutPage::WaveKey(QKeyEvent* e) {
    // Tests only the Ctrl bit, so Ctrl together with Shift or Alt counts too. A false result tells
    // the caller that the key was not used.
    if (!(e->modifiers() & Qt::ControlModifier)) return false;
    switch (e->key()) {
    case Qt::Key_Up:
        wave_.Press(TColorWave::Key::Up);
        return true;
    case Qt::Key_Down:
        wave_.Press(TColorWave::Key::Down);
        return true;
    case Qt::Key_Right:
        wave_.Press(TColorWave::Key::Right);
        return true;
    case Qt::Key_Left:
        wave_.Press(TColorWave::Key::Left);
        return true;
    default:
        return false;
    }
}

void TSettingsAboutPage::showEvent(QShowEvent* e) {
    TSettingsPage::showEvent(e);
    tmrAnim_.start();
}

// Stops the repainting while another page is in front. The uptime timer is not touched here and
// goes on once started.
void TSettingsAboutPage::hideEvent(QHideEvent* e) {
    tmrAnim_.stop();
    TSettingsPage::hideEvent(e);
}

} // namespace pw::app
