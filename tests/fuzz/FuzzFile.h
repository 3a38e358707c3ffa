#pragma once
// The loaders read files: each run writes its input to one file of this process's own.

#include "base/SafeFile.h"

#include <filesystem>
#include <string>
#include <string_view>

#include <unistd.h>

namespace pw::fuzz {

inline const std::string& Folder() {
    static const std::string folder = [] {
        auto f = std::filesystem::temp_directory_path() / ("pwfuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(f);
        return f.string();
    }();
    return folder;
}

inline std::string InputFile(std::string_view bytes, const char* name) {
    const std::string path = Folder() + "/" + name;
    WriteFileAtomic(path, bytes);
    return path;
}

} // namespace pw::fuzz
