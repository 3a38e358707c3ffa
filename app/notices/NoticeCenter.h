#pragma once
// ShowNotice: a balloon at the tray icon, the sliding notice or the old-style notice window,
// chosen by the system's version and AlternativeHints; queued while the user is away.

#include "core/NoticesPort.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace pw {
class TSettings;
namespace platform {
class System;
class WindowSystem;
} // namespace platform
} // namespace pw

namespace pw::app {

class TTrayIcon;
class TSlidingNoticeHost;
class TfrmHint;

class TNoticeCenter : public Notices {
  public:
    struct Parts {
        platform::System* system = nullptr;
        platform::WindowSystem* windows = nullptr;
        std::string programFolder;
        std::function<const TSettings*()> settings;
        std::function<bool()> isAway;
        std::vector<std::string>* awayQueue = nullptr;
        TTrayIcon* tray = nullptr;
        TSlidingNoticeHost* sliding = nullptr;
        QWidget* hintOwner = nullptr;
        // Whether the desktop can show balloons; without a notification area they become sliding notices.
        std::function<bool()> balloonsAvailable;
    };

    explicit TNoticeCenter(Parts parts);
    ~TNoticeCenter() override;

    void ShowNotice(const std::string& title, const std::string& text, NoticeIcon icon, bool smart) override;

    // Tick count when the last smart-kill notice was posted; 0 when none is pending.
    std::uint32_t SmartNoticeStart() const { return smartStart_; }
    void ClearSmartNoticeStart() { smartStart_ = 0; }
    // The one old-style notice window, if any.
    TfrmHint* HintWindow() const;

    // "Popwarden message dating from <dd mmmm yyyy, hh:nn:ss>||<title>|<text>"
    static std::string AwayEntry(double now, const std::string& title, const std::string& text);

  private:
    void PlayBalloonSound();

    Parts p_;
    std::uint32_t smartStart_ = 0;
    QPointer<TfrmHint> hint_;
};

// A file below the program folder, found without regard to case ("sounds/balloon.wav");
// empty when there is none.
std::string FindProgramFile(const std::string& programFolder, const std::string& relative);

} // namespace pw::app
