#include "ui/QtText.h"

namespace pw::app {

QString ToQ(const std::string& s) {
    return QString::fromStdString(s);
}

std::string FromQ(const QString& s) {
    return s.toStdString();
}

QString DisplayText(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r') {
            out += '\n';
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
        } else {
            out += s[i];
        }
    }
    return ToQ(out);
}

} // namespace pw::app
