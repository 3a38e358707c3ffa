#pragma once
// The one way the core tells the user something outside a dialog. The UI implements it
// (balloon, sliding notice or the old-style notice window); core tests fake it.

#include <string>

namespace pw {

enum class NoticeIcon : int { None = 0, Information = 1, Warning = 2, Error = 3 };

class Notices {
public:
    virtual ~Notices() = default;
    // `smart` is set only for the scan cycle's smart-kill notice: its time-out is
    // SmartHintTimeout (0: the notice is dropped) and it plays no sound.
    virtual void ShowNotice(const std::string& title, const std::string& text, NoticeIcon icon, bool smart) = 0;
};

} // namespace pw
