/*
 * Creates a QCoreApplication under a lock unless the process already has an application object.
 */
#include "platform/linux/session/QtApplicationObject.h"

#include <QCoreApplication>

#include <mutex>

namespace pw::platform {

void EnsureQtApplicationObject() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    if (QCoreApplication::instance()) return;
    // Qt keeps references to these, so they must outlive this call.
    static int argc = 1;
    static char name[] = "popwarden";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

} // namespace pw::platform
