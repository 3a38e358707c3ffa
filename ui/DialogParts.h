#pragma once
// Pieces every window of the program shares: its font and the white title band of its dialogs.

#include <QFont>
#include <QString>

class QWidget;

namespace pw::app {

// Verdana 8 pt, the program's font.
QFont ProgramFont();

// The white band at the top of a dialog: a bold title ("lblTitle") over a wrapped explanation
// named `textName`. Both are plain text: what they show may come from web pages.
QWidget* MakeTitleBand(QWidget* dialog, const QString& title, const QString& text, const char* textName);

// Puts the window, frame included, in the middle of its screen's free area.
void CentreOnScreen(QWidget* window);

} // namespace pw::app
