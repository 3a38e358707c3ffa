#pragma once
// Text crosses between the core (bytes, UTF-8) and Qt (QString) only through these.

#include <QString>

#include <string>

namespace pw::app {

// Bytes that are valid UTF-8 are read as UTF-8 (what this desktop writes); any other bytes, as
// the list files from Windows hold them, are read as Windows-1252, one character per byte.
// Nothing is replaced by U+FFFD, so no text shows as a row of question marks.
QString ToQ(const std::string& s);
// What the user typed, as UTF-8. Keep the original bytes where the user changed nothing.
std::string FromQ(const QString& s);
// The program's texts break lines with CR, LF or CR LF; Qt widgets want LF.
QString DisplayText(const std::string& s);

} // namespace pw::app
