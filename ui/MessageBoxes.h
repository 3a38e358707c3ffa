#pragma once
// Every message box of the program goes through here, so that tests can answer them.
// In test mode a box is never shown: it is recorded and answered with the next answer
// given to setNextAnswer (else the box's safe answer: Ok, No or Cancel).

#include "core/Ports.h"

#include <deque>
#include <string>
#include <vector>

namespace pw::app {

struct ShownBox {
    std::string Caption;
    std::string Text;
    MsgIcon Icon = MsgIcon::None;
    MsgButtons Buttons = MsgButtons::Ok;
    MsgResult Answer = MsgResult::Ok;
};

class MessageBoxes : public Dialogs {
  public:
    MsgResult messageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons = MsgButtons::Ok) override;

    // The same for code that has no Dialogs at hand.
    static MsgResult Show(const std::string& text, const std::string& caption, MsgIcon icon,
                          MsgButtons buttons = MsgButtons::Ok);
    static Dialogs& Instance();

    // Test seam.
    static void setTestMode(bool on);
    static bool testMode();
    static void setNextAnswer(MsgResult answer);
    static const std::vector<ShownBox>& shown();
    static void clearShown();
};

} // namespace pw::app
