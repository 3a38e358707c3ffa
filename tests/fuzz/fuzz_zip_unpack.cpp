// Any bytes as a received archive, unpacked into a folder of this process.
#include "FuzzFile.h"
#include "net/ZipUnpack.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const std::string folder = pw::fuzz::Folder() + "/data";
    try {
        pw::UnpackArchive(bytes, folder);
    } catch (const std::exception&) {
        // Refusals are answers; crashes and leaks are findings.
    }
    return 0;
}
