/*
 * Decides how a notice reaches the user and passes it to the tray balloon, the sliding notice or
 * the old-style window. ShowNotice first settles the time-out, then queues the text if the user is
 * away, and only then picks a display by system version, settings and whether balloons are
 * available. Smart notices also leave a tick count behind, which stays until it is cleared or a
 * later one replaces it.
 */
#include "app/notices/NoticeCenter.h"
#include "ui/TestLog.h"

#include "app/notices/FormHint.h"
#include "app/notices/SlidingNotice.h"
#include "app/notices/TrayIcon.h"
#include "base/DateTime.h"
#include "core/Settings.h"
#include "platform/System.h"
#include "platform/WindowSystem.h"
#include "system/Win32Calls.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace pw::app {

// Walks down one path part at a time, accepting either slash, and gives up with an empty result at
// the first part not found. A folder at the end of the path counts as not found too.
std::string FindProgramFile(const std::string& programFolder, const std::string& relative) {
    QString path = QString::fromStdString(programFolder);
    for (const QString& part :
         QString::fromStdString(relative).split(QRegularExpression("[/\\\\]"), Qt::SkipEmptyParts)) {
        QDir dir(path);
        if (!dir.exists()) return {};
        QString found;
        for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                found = entry;
                // An exact match ends the search, so "sounds" wins over "Sounds" where both exist;
                // otherwise the last match in the listing is used.
                if (entry == part) break;
            }
        }
        if (found.isEmpty()) return {};
        path = dir.filePath(found);
    }
    return QFileInfo(path).isFile() ? path.toStdString() : std::string();
}

TNoticeCenter::TNoticeCenter(Parts parts) : p_(std::move(parts)) {}

TNoticeCenter::~TNoticeCenter() {
    // The pointer clears itself if the window's owner has already destroyed it, and deleting null
    // does nothing.
    delete hint_.data();
}

TfrmHint* TNoticeCenter::HintWindow() const {
    return hint_.data();
}

std::string TNoticeCenter::AwayEntry(double now, const std::string& title, const std::string& text) {
    return "Popwarden message dating from " + FormatDateTime("dd mmmm yyyy, hh:nn:ss", now) + "||" + title + "|" + text;
}

void TNoticeCenter::PlayBalloonSound() {
    std::string wav = FindProgramFile(p_.programFolder, "sounds/balloon.wav");
    if (!wav.empty()) p_.system->playSound(wav);
}

void TNoticeCenter::ShowNotice(const std::string& title, const std::string& text, NoticeIcon icon, bool smart) {
    if (TestLog::Enabled()) TestLog::Write("NOTICE|" + title + "|" + text);
    const TSettings* settings = p_.settings ? p_.settings() : nullptr;
    int timeout = 25;
    if (smart) {
        timeout = settings ? settings->SmartHintTimeout() : 25;
        // A smart time-out of 0 turns these notices off: nothing is shown or queued, and the tick
        // count keeps its former value.
        if (timeout == 0) return;
        smartStart_ = p_.system->tickCount();
    }

    // This comes after the tick count is taken, so a smart notice that is only queued still sets
    // it. No sound is played while away.
    if (p_.isAway && p_.isAway()) {
        if (p_.awayQueue) p_.awayQueue->push_back(AwayEntry(p_.system->now(), title, text));
        return;
    }

    platform::System& sys = *p_.system;
    const bool alternative = settings && settings->AlternativeHints();
    if ((IsWin2000OrLater(sys) || IsWinME(sys)) && !alternative) {
        // On XP no sound is played here for a balloon, and smart notices are silent on every path.
        if (!IsWinXP(sys) && !smart) PlayBalloonSound();
        if (!p_.balloonsAvailable || p_.balloonsAvailable()) {
            p_.tray->ShowBalloon(title, text, int(icon), timeout);
            return;
        }
        // No notification area on this desktop: the notice must not be lost.
        p_.sliding->ShowPopUp(title, text, timeout);
        return;
    }

    if (!smart) PlayBalloonSound();
    if (IsWin95OrNT4(sys)) {
        // Only one old-style window exists at a time, so a new notice replaces the last one even
        // if it is still showing.
        delete hint_.data();
        auto* hint = new TfrmHint(p_.hintOwner, title, text, int(icon));
        hint_ = hint;
        // The time-out is in seconds and the window's timer counts milliseconds: 25 becomes 25000.
        hint->SetTimeout(timeout * 1000);
        std::optional<TRect> taskbar;
        // Used when there is no window system to ask; with no task bar either, the notice sits at
        // the bottom of a 1024 by 768 screen.
        TSize screen{1024, 768};
        if (p_.windows) {
            taskbar = p_.windows->taskbarRect();
            screen = p_.windows->screenSize();
        }
        hint->ShowAt(taskbar, screen);
        return;
    }
    p_.sliding->ShowPopUp(title, text, timeout);
}

} // namespace pw::app
