#pragma once
// Unpacking of a received ZIP archive into one folder, every entry under its bare file name.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

// Largest entry written; a larger one (or an archive claiming one) is refused.
inline constexpr std::size_t kMaxUnpackedEntrySize = 64u << 20;

// The last component of an entry name (after the last "/" or "\"); empty when nothing
// usable is left ("", ".", "..", a folder entry), so an entry can never leave its folder.
std::string BareEntryName(std::string_view entryName);

// Writes every entry of `archive` into `folder` (created when missing) under its bare name,
// overwriting what is there; entries without a usable bare name are skipped. Returns the
// stored entry names in archive order. Throws EReplyError on a damaged archive or an entry
// that cannot be read, EFileError when a file cannot be written.
std::vector<std::string> UnpackArchive(std::string_view archive, const std::string& folder);

} // namespace pw
