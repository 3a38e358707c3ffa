#pragma once
// The ways the core reaches the user and the event loop. The UI implements them; core tests fake them.

#include <string>

namespace pw {

enum class MsgIcon { None, Information, Question, Warning, Error };
// YesNoDefaultNo: Yes/No with No as the button Enter presses, for a question whose Yes loses
// something of the user's.
enum class MsgButtons { Ok, YesNo, YesNoCancel, OkCancel, YesNoDefaultNo };
enum class MsgResult { Ok, Yes, No, Cancel };

// Message boxes and the modal dialogs the core needs.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual MsgResult messageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                                 MsgButtons buttons = MsgButtons::Ok) = 0;
};

// Lets a long core operation keep the program responsive: runs what the UI has pending
// (timer ticks, window messages) and returns.
class EventLoop {
  public:
    virtual ~EventLoop() = default;
    virtual void processMessages() = 0;
};

} // namespace pw
