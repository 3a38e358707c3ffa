#pragma once
// Unpacking of a received ZIP archive into one folder, every entry under its bare file name.

#include "base/WireLimits.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

// Largest entry written; a larger one (or an archive claiming one) is refused. The entries
// together, and their number, are held to limits of their own, so a small archive cannot
// fill the disk.
inline constexpr std::size_t kMaxUnpackedEntrySize = static_cast<std::size_t>(kMaxArchiveBytes);
inline constexpr std::size_t kMaxUnpackedTotalSize = static_cast<std::size_t>(kMaxArchiveBytes);
inline constexpr std::size_t kMaxUnpackedEntries = 256;

// The last component of an entry name (after the last "/" or "\"); empty when nothing
// usable is left ("", ".", "..", a folder entry), so an entry can never leave its folder.
std::string BareEntryName(std::string_view entryName);

// Writes every entry of `archive` into `folder` (created when missing) under its bare name,
// overwriting what is there; entries without a usable bare name are skipped. Returns the
// stored entry names in archive order. Throws EReplyError on a damaged archive, an entry
// that cannot be read or an archive beyond the limits (refused before anything is written
// when its directory says so), EFileError
// when a file cannot be written or the folder's disk has no room for the entries.
std::vector<std::string> UnpackArchive(std::string_view archive, const std::string& folder);

} // namespace pw
