/*
 * Tells how long the desktop session has been idle by asking D-Bus services from a worker thread,
 * so the caller never waits for a bus reply. The first idleMs call starts the worker, which
 * connects, asks the services in turn, publishes what it got and sleeps until the next round.
 * Callers read only that last published answer, held with its source under one mutex. The
 * destructor raises the stop flag, wakes the worker and joins it.
 */
#include "platform/linux/session/DesktopIdleMonitor.h"
#include "platform/linux/session/QtDBusSetup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <limits>
#include <mutex>

namespace pw::platform {

namespace {

struct IdleService {
    const char* name;
    const char* path;
    const char* interface;
    const char* method;
};

// GNOME first: its shell offers org.freedesktop.ScreenSaver too, but without the idle time.
// KDE's answer is in milliseconds, as Mutter's is.
constexpr IdleService kServices[] = {
    {"org.gnome.Mutter.IdleMonitor", "/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor",
     "GetIdletime"},
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver",
     "GetSessionIdleTime"},
};


// Yields nothing on an error reply, a time-out, an argument count other than one, or a value that
// is not a number, so the caller can go on to the next service.
std::optional<std::uint32_t> Ask(QDBusConnection& bus, const IdleService& service, int limitMs) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(service.name), QString::fromLatin1(service.path),
                                       QString::fromLatin1(service.interface), QString::fromLatin1(service.method));
    // A desktop that has no such service running is not to get one started for us.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, limitMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 1) return std::nullopt;
    bool ok = false;
    const qulonglong ms = reply.arguments().front().toULongLong(&ok);
    if (!ok) return std::nullopt;
    // Clamped rather than truncated: 5000000000 ms becomes 4294967295, where a plain cast would
    // give 705032704 and make a long idle time look short.
    return std::uint32_t(std::min<qulonglong>(ms, std::numeric_limits<std::uint32_t>::max()));
}

} // namespace

// Everything the worker and the callers both touch; the mutex guards each of the fields below it.
struct DesktopIdleMonitor::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    std::optional<std::uint32_t> answer;
    std::string source;
};

DesktopIdleMonitor::DesktopIdleMonitor() : DesktopIdleMonitor(Options{}) {}

DesktopIdleMonitor::DesktopIdleMonitor(Options options)
    : options_(options), shared_(std::make_shared<Shared>()) {}

DesktopIdleMonitor::~DesktopIdleMonitor() {
    {
        // Set under the mutex, or the worker could test the flag, miss the notify and sleep out
        // its whole pause. A call under way is not interrupted, so the join may last until its
        // time limit.
        std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
    if (worker_.joinable()) worker_.join();
}

// The first call usually returns nothing, as the worker has only just begun. worker_ is tested
// without the lock, so calls must not overlap.
std::optional<std::uint32_t> DesktopIdleMonitor::idleMs() {
    // Started by the first question, once the program has made its application object.
    if (!worker_.joinable()) {
        EnsureQtApplicationObject();
        start();
    }
    std::lock_guard lock(shared_->mutex);
    return shared_->answer;
}

std::string DesktopIdleMonitor::source() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->source;
}

void DesktopIdleMonitor::start() {
    static std::atomic<int> serial{0};
    // Qt keeps connections by name for the whole process; the serial gives each monitor its own,
    // so closing one leaves the others alone.
    const QString name = QStringLiteral("popwarden-idle-%1").arg(++serial);
    worker_ = std::thread([shared = shared_, options = options_, name] {
        // True when the full time has passed, false as soon as stop is set, even if that happened
        // before the wait began.
        auto pause = [&](std::chrono::milliseconds d) {
            std::unique_lock lock(shared->mutex);
            return !shared->wake.wait_for(lock, d, [&] { return shared->stop; });
        };
        auto publish = [&](std::optional<std::uint32_t> answer, const char* source) {
            std::lock_guard lock(shared->mutex);
            shared->answer = answer;
            shared->source = answer ? source : "";
        };
        bool connected = false;
        std::size_t first = 0; // the service that answered last is asked first
        for (;;) {
            if (!connected) {
                const QString address = QCoreApplication::instance() ? SessionBusAddress() : QString();
                connected = !address.isEmpty() && QDBusConnection::connectToBus(address, name).isConnected();
                if (!connected) {
                    // Qt keeps a failed connection under its name and would hand it back on the
                    // next try, so the name is released first.
                    QDBusConnection::disconnectFromBus(name);
                    publish(std::nullopt, "");
                    if (!pause(options.retryBus)) break;
                    continue;
                }
            }
            QDBusConnection bus(name);
            if (!bus.isConnected()) {
                // The bus went away; a new one may come at the same address.
                connected = false;
                QDBusConnection::disconnectFromBus(name);
                continue;
            }
            std::optional<std::uint32_t> answer;
            const std::size_t count = std::size(kServices);
            for (std::size_t i = 0; i < count && !answer; ++i) {
                // With two services and first = 1, the order is 1, then 0.
                const std::size_t at = (first + i) % count;
                answer = Ask(bus, kServices[at], int(options.callLimit.count()));
                if (answer) {
                    first = at;
                    publish(answer, kServices[at].name);
                }
            }
            if (!answer) publish(std::nullopt, "");
            if (!pause(options.askEvery)) break;
        }
        QDBusConnection::disconnectFromBus(name);
    });
}

std::unique_ptr<IdleMonitor> createDesktopIdleMonitor() {
    return std::make_unique<DesktopIdleMonitor>();
}

} // namespace pw::platform
