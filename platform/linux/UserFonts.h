#pragma once
// Fonts made known to the desktop for this user: fontconfig reads the user's font folder
// ($XDG_DATA_HOME/fonts) by itself, so a copy there is all a registration needs.

#include <string>
#include <string_view>

namespace pw::platform::linux_backend {

// True when the bytes start like a TrueType or OpenType font (or a collection of them) with a
// table directory that fits in the file.
bool IsFontFileHeader(std::string_view bytes);

// Copies a font file into the font folder (unless it is there already). False when the file is
// not a font or cannot be copied.
bool InstallUserFont(const std::string& file, const std::string& fontFolder);

} // namespace pw::platform::linux_backend
