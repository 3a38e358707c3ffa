#pragma once
// The program's icons: its own (drawn for it, SVG in the resources) and the desktop theme's by
// their freedesktop names, with a drawing of our own where the theme has none.

#include <QIcon>

namespace pw::app {

// The program's icon: windows, tray at start, the desktop entry.
QIcon ProgramIcon();

// The tray's state pictures.
enum class TrayPicture { Running, Saved, Kill, Off };
QIcon TrayIconOf(TrayPicture picture);

// The theme's icon of that freedesktop name, else ours of the same name, else none.
QIcon ThemeIcon(const char* name);

} // namespace pw::app
