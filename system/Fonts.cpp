/*
 * Copies a font under its own file name, then registers and announces it.
 */
#include "system/Fonts.h"

#include <filesystem>
#include <system_error>

namespace pw {

void InstallFont(platform::System& system, platform::WindowSystem& windows, const std::string& fontFile) {
    namespace fs = std::filesystem;
    std::string dest = system.windowsDirectory();
    if (dest.empty() || dest.back() != '/') dest += '/';
    dest += "Fonts/" + fs::path(fontFile).filename().string();

    std::error_code ec;
    fs::create_directories(fs::path(dest).parent_path(), ec);
    fs::copy_file(fontFile, dest, fs::copy_options::overwrite_existing, ec);

    // Registration is tried whatever became of the copy, as an earlier one may already be in
    // place.
    if (system.addFontResource(dest)) windows.broadcastMessage(msg::WM_FONTCHANGE);
}

} // namespace pw
