#pragma once
// The loaders read files: each run writes its input to one file of this process's own,
// in a folder removed when the process ends.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <unistd.h>

namespace pw::fuzz {

inline const std::string& Folder() {
    static const struct Own {
        std::string path = (std::filesystem::temp_directory_path() / ("pwfuzz-" + std::to_string(::getpid()))).string();
        Own() { std::filesystem::create_directories(path); }
        ~Own() {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
    } folder;
    return folder.path;
}

inline std::string InputFile(std::string_view bytes, const char* name) {
    const std::string path = Folder() + "/" + name;
    // A plain write: the crash-safe one waits for the disk, which would slow every run.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

} // namespace pw::fuzz
