/*
 * Loads the program's own icons from the built-in resources, and for named icons asks the desktop
 * theme first; a picture found in neither place gives a null icon.
 */
#include "ui/Icons.h"

#include <QFile>

// The resources live in a static library: something must pull them in.
static void InitIconResources() {
    // The macro declares a function where it stands, so it has to stay outside any namespace.
    Q_INIT_RESOURCE(icons);
}

namespace pw::app {

namespace {

QIcon Own(const QString& path) {
    // Runs on the first call only, before a path is looked up.
    static const bool loaded = (InitIconResources(), true);
    (void)loaded;
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

} // namespace

QIcon ProgramIcon() {
    return Own(":/icons/popwarden.svg");
}

QIcon TrayIconOf(TrayPicture picture) {
    switch (picture) {
    case TrayPicture::Running:
        return Own(":/icons/tray-running.svg");
    case TrayPicture::Saved:
        return Own(":/icons/tray-saved.svg");
    case TrayPicture::Kill:
        return Own(":/icons/tray-kill.svg");
    case TrayPicture::Off:
        return Own(":/icons/tray-off.svg");
    }
    // Reached only by a value outside the enumeration.
    return ProgramIcon();
}

QIcon ThemeIcon(const char* name) {
    const QString n = QString::fromLatin1(name);
    if (QIcon::hasThemeIcon(n)) return QIcon::fromTheme(n);
    return Own(":/icons/actions/" + n + ".svg");
}

} // namespace pw::app
