#pragma once
// Text from clients shown on the administrator's terminal.

#include <string>
#include <string_view>

namespace pw::server {

// The text on one line with nothing a terminal acts on: "\\" becomes "\\\\", CR, LF, tab and
// NUL "\r", "\n", "\t", "\0", every other control character (C0, DEL, and C1 whether written
// as one byte or in UTF-8) and every byte that is not part of valid UTF-8 "\xNN". Valid UTF-8
// text outside these stays as it is.
std::string TerminalText(std::string_view text);

} // namespace pw::server
