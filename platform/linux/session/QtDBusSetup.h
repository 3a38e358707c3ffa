#pragma once
// What Qt D-Bus needs before a reader of ours may talk on a session's buses.

#include <QString>

namespace pw::platform {

// Qt D-Bus and Qt's event loops in threads need an application object. The program makes its
// QApplication first; a plain test or tool gets a QCoreApplication here, kept to the end.
void EnsureQtApplicationObject();

// The session bus without libdbus's X11 auto-launch: asking must never start a bus. Empty when
// there is none.
QString SessionBusAddress();

} // namespace pw::platform
