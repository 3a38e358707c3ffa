/*
 * Makes sure a Qt application object exists, and works out the session bus address from the
 * environment without connecting to it.
 */
#include "platform/linux/session/QtDBusSetup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFileInfo>

#include <mutex>

namespace pw::platform {

void EnsureQtApplicationObject() {
    static std::mutex mutex;
    // Without the lock, two threads could both find no instance and each create one.
    std::lock_guard lock(mutex);
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "popwarden";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

QString SessionBusAddress() {
    const QByteArray env = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // A non-empty variable wins and is returned unchecked; only the fallback socket is tested for
    // existence.
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        const QString socket = QString::fromLocal8Bit(runtime) + QStringLiteral("/bus");
        if (QFileInfo::exists(socket)) return QStringLiteral("unix:path=") + socket;
    }
    return {};
}

} // namespace pw::platform
