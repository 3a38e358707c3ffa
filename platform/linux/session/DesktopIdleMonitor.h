#pragma once
// IdleMonitor on the desktop's idle services on the session bus: GNOME's
// org.gnome.Mutter.IdleMonitor (GetIdletime) and org.freedesktop.ScreenSaver
// (GetSessionIdleTime: KDE, and other desktops that offer it). Sway and other wlroots desktops
// have neither; there nothing answers and the user counts as present.
// A thread of its own asks, so a hung bus or service never holds up the caller; the header is
// Qt-free.

#include "platform/IdleMonitor.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace pw::platform {

class DesktopIdleMonitor final : public IdleMonitor {
  public:
    struct Options {
        std::chrono::milliseconds askEvery{2000};
        // Bounds each call to a service.
        std::chrono::milliseconds callLimit{1000};
        // No session bus: how long until the next try.
        std::chrono::milliseconds retryBus{30000};
    };
    DesktopIdleMonitor();
    explicit DesktopIdleMonitor(Options options);
    ~DesktopIdleMonitor() override;
    DesktopIdleMonitor(const DesktopIdleMonitor&) = delete;
    DesktopIdleMonitor& operator=(const DesktopIdleMonitor&) = delete;

    std::optional<std::uint32_t> idleMs() override;
    // The bus name of the service that gave the latest answer; empty while none answers.
    std::string source() const;

  private:
    struct Shared;
    void start();
    Options options_;
    std::shared_ptr<Shared> shared_;
    std::thread worker_;
};

std::unique_ptr<IdleMonitor> createDesktopIdleMonitor();

} // namespace pw::platform
