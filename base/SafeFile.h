#pragma once
// Whole-file reads and crash-safe writes: a write goes to a temporary file in the same folder,
// is flushed to disk and renamed over the target, so the target is either the old file or the
// new one, never half of either.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pw {

// The largest file the program reads whole: far above any list or settings file it writes,
// far below what would stall the start or exhaust memory.
inline constexpr std::uint64_t kMaxFileBytes = 16ull << 20;

// nullopt when the file does not exist or cannot be read. Throws EFileTooLarge (naming the
// file; the file is not touched) when it holds more than maxBytes.
std::optional<std::string> ReadFileBytes(const std::string& path, std::uint64_t maxBytes = kMaxFileBytes);

// Throws EFileError (naming the file and the reason) when it cannot be written; the old file
// is then left as it was.
void WriteFileAtomic(const std::string& path, std::string_view bytes);

// Appends bytes (creating the file); false on failure. For logs, where a torn last line
// is acceptable and rewriting the whole file is not.
bool AppendToFile(const std::string& path, std::string_view bytes);

namespace test_hooks {
// Makes the next WriteFileAtomic stop after the temporary file is written and before the
// rename, as a crash at that moment would; the call then throws EFileError.
void FailNextWriteBeforeRename();
} // namespace test_hooks

} // namespace pw
