/*
 * Gives a message box request its answer by one of three routes, tried in this order: the test
 * mode's queue, the test log's next word, a real modal box. The first two open no window. Callers
 * that hold a Dialogs and those that call Show directly end in the same function. The test switch,
 * the queued answers and the recorded boxes live in one state shared by the whole process, so they
 * carry over from one test to the next unless cleared.
 */
#include "ui/MessageBoxes.h"

#include "ui/QtText.h"
#include "ui/TestLog.h"

#include <QApplication>
#include <QMessageBox>

namespace pw::app {

namespace {

// Answers are used up from the front, while shown grows at the back in the order the boxes were
// asked for.
struct TestState {
    bool on = false;
    std::deque<MsgResult> answers;
    std::vector<ShownBox> shown;
};

TestState& State() {
    static TestState s;
    return s;
}

// The answer that agrees to nothing: both Yes/No kinds give No, while OkCancel and YesNoCancel
// fall to the default and give Cancel. A box with Ok alone has no other way out.
MsgResult SafeAnswer(MsgButtons b) {
    switch (b) {
    case MsgButtons::Ok:
        return MsgResult::Ok;
    case MsgButtons::YesNo:
    case MsgButtons::YesNoDefaultNo:
        return MsgResult::No;
    default:
        return MsgResult::Cancel;
    }
}

bool Offers(MsgButtons b, MsgResult r) {
    switch (b) {
    case MsgButtons::Ok:
        return r == MsgResult::Ok;
    case MsgButtons::OkCancel:
        return r == MsgResult::Ok || r == MsgResult::Cancel;
    case MsgButtons::YesNo:
    case MsgButtons::YesNoDefaultNo:
        return r == MsgResult::Yes || r == MsgResult::No;
    case MsgButtons::YesNoCancel:
        return r == MsgResult::Yes || r == MsgResult::No || r == MsgResult::Cancel;
    }
    return false;
}

// An unknown word, or one the box has no button for, becomes the safe answer: "yes" for an
// OkCancel box gives Cancel.
MsgResult FromWord(const std::string& w, MsgButtons b) {
    MsgResult r = SafeAnswer(b);
    if (w == "ok")
        r = MsgResult::Ok;
    else if (w == "yes")
        r = MsgResult::Yes;
    else if (w == "no")
        r = MsgResult::No;
    else if (w == "cancel")
        r = MsgResult::Cancel;
    return Offers(b, r) ? r : SafeAnswer(b);
}

MsgResult ShowReal(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons) {
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(ToQ(caption));
    box.setText(DisplayText(text));
    // Without this Qt guesses the format, and a text that looks like markup would be rendered as
    // such.
    box.setTextFormat(Qt::PlainText);
    switch (icon) {
    case MsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case MsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    case MsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case MsgIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case MsgIcon::None:
        break;
    }
    switch (buttons) {
    case MsgButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case MsgButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MsgButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MsgButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case MsgButtons::YesNoDefaultNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Return then answers No; for plain YesNo the default button is left to Qt.
        box.setDefaultButton(QMessageBox::No);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MsgResult::Yes;
    case QMessageBox::No:
        return MsgResult::No;
    case QMessageBox::Cancel:
        return MsgResult::Cancel;
    case QMessageBox::Ok:
        return MsgResult::Ok;
    default:
        // Closed by the window's close button: the box's way out.
        return buttons == MsgButtons::Ok ? MsgResult::Ok : SafeAnswer(buttons);
    }
}

} // namespace

MsgResult MessageBoxes::messageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                                   MsgButtons buttons) {
    return Show(text, caption, icon, buttons);
}

MsgResult MessageBoxes::Show(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons buttons) {
    auto& s = State();
    if (s.on) {
        MsgResult answer = SafeAnswer(buttons);
        if (!s.answers.empty()) {
            // Unlike the words that go through FromWord, a queued answer is not matched against
            // the buttons, so a test must queue one that the box offers.
            answer = s.answers.front();
            s.answers.pop_front();
        }
        // Caption goes before text here, the reverse of the parameters; both are strings, so a
        // swap would still compile.
        s.shown.push_back({caption, text, icon, buttons, answer});
        return answer;
    }
    if (TestLog::Enabled()) {
        MsgResult answer = FromWord(TestLog::NextAnswer(), buttons);
        TestLog::Write("BOX|" + caption + "|" + text);
        return answer;
    }
    return ShowReal(text, caption, icon, buttons);
}

Dialogs& MessageBoxes::Instance() {
    static MessageBoxes boxes;
    return boxes;
}

void MessageBoxes::setTestMode(bool on) {
    State().on = on;
    // Leftover answers are dropped when switching on as well as off, so answers must be queued
    // after this call. The recorded boxes stay until clearShown.
    State().answers.clear();
}
bool MessageBoxes::testMode() {
    return State().on;
}
void MessageBoxes::setNextAnswer(MsgResult answer) {
    State().answers.push_back(answer);
}
const std::vector<ShownBox>& MessageBoxes::shown() {
    // Refers to the live list, so later boxes and clearShown change what the caller sees.
    return State().shown;
}
void MessageBoxes::clearShown() {
    State().shown.clear();
}

} // namespace pw::app
