#pragma once
// Whole-file reads and crash-safe writes: a write goes to a temporary file in the same folder,
// is flushed to disk and renamed over the target, so the target is either the old file or the
// new one, never half of either. Files written are readable by the user alone.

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

// The first `maxBytes` bytes of a regular file, and whether they are all of it; nullopt when
// the file does not exist or cannot be read. For a file that must not stop the program when it
// has grown too large: the caller uses what it can of the start and leaves the file alone.
struct TFileStart {
    std::string Bytes;
    bool Whole = true;
};
std::optional<TFileStart> ReadFileStart(const std::string& path, std::uint64_t maxBytes = kMaxFileBytes);

// Throws EFileError (naming the file and the reason) when it cannot be written; the old file
// is then left as it was.
void WriteFileAtomic(const std::string& path, std::string_view bytes);

// Appends bytes (creating the file); false on failure. For logs, where a torn last line
// is acceptable and rewriting the whole file is not.
bool AppendToFile(const std::string& path, std::string_view bytes);

// The program's own data folder: created (with missing parents) readable by the user alone,
// an existing one made so. Throws EFolderRefused naming the folder when it belongs to another
// user (or is no folder), EFileError when it cannot be created or made private.
void EnsurePrivateFolder(const std::string& folder);

// Holds an exclusive lock on a lock file in `folder` for the life of the object, so two
// instances never work on one folder, and removes the file when it goes. Throws
// EFolderRefused naming the folder when another process holds it, EFileError when the lock
// file cannot be made.
class FolderLock {
  public:
    explicit FolderLock(const std::string& folder);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

  private:
    std::string file_;
    int fd_ = -1;
};

// Removes the temporary files interrupted saves left in `folder` (call it holding the
// folder's lock, when no save of ours can be running); returns how many went.
int RemoveStaleTempFiles(const std::string& folder);

namespace test_hooks {
// Makes the next WriteFileAtomic stop after the temporary file is written and before the
// rename, as a crash at that moment would; the call then throws EFileError.
void FailNextWriteBeforeRename();
} // namespace test_hooks

} // namespace pw
