#pragma once
// The one way the core tells the user something outside a dialog. The main window decides
// how a notice is shown (balloon, sliding notice, old-style hint window) or queued while away.

#include <string>

namespace pw {

enum class NoticeIcon { None = 0, Information = 1, Warning = 2, Error = 3 };

class Notices {
public:
    virtual ~Notices() = default;
    // `smartKill` marks the notice of a smart kill, which has its own time-out.
    virtual void ShowNotice(const std::string& title, const std::string& text, NoticeIcon icon, bool smartKill) = 0;
};

} // namespace pw
