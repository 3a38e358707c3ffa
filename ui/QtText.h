#pragma once
// Text crosses between the core (bytes, UTF-8) and Qt (QString) only through these.

#include <QString>

#include <string>

namespace pw::app {

QString ToQ(const std::string& s);
std::string FromQ(const QString& s);
// The program's texts break lines with CR, LF or CR LF; Qt widgets want LF.
QString DisplayText(const std::string& s);

} // namespace pw::app
