#pragma once
// A record of what a running program showed and received, for tests that drive whole
// processes: POPWARDEN_TEST_LOG names a file that gets one line per message box ("BOX|caption|text"),
// per notice ("NOTICE|title|text"), per safe-smart question ("SAFESMART|caption|url") and per
// bus message received ("MSG|number"); POPWARDEN_TEST_ANSWERS ("yes,no,ok,cancel")
// answers the message boxes in turn. Without POPWARDEN_TEST_LOG nothing is recorded.

#include <string>

namespace pw::app::TestLog {

bool Enabled();
// Appends one line; line breaks inside become "\r" and "\n" escapes.
void Write(const std::string& line);
// The next pre-set answer from POPWARDEN_TEST_ANSWERS, or "" when they are used up.
std::string NextAnswer();

} // namespace pw::app::TestLog
