#pragma once
// Reversible scrambling of the stored proxy password with the build's one-byte key: keeps the
// password out of plain sight in the settings file. It is not encryption.

#include <string>
#include <string_view>

namespace pw {

// Every byte XOR the key as exactly three decimal digits.
std::string ScrambleText(std::string_view text);
// The reverse, three digits at a time; an empty text when a group is not a number.
std::string UnscrambleText(std::string_view text);

} // namespace pw
