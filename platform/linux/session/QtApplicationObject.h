#pragma once

namespace pw::platform {

// Qt D-Bus and Qt's event loops in threads need an application object. The program makes its
// QApplication first; a plain test or tool gets a QCoreApplication here, kept to the end.
void EnsureQtApplicationObject();

} // namespace pw::platform
