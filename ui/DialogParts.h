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

// Puts the window, frame included, in the middle of its screen's free area; one larger than
// the area starts at its top left corner, so its title bar and menu stay within reach.
void CentreOnScreen(QWidget* window);
// Shrinks the window (not below its minimum size) to what its screen's free area holds, frame
// included, then centres it there: a large scale factor must not push buttons off the screen.
void FitOnScreen(QWidget* window);

} // namespace pw::app
