#include "system/Help.h"

#include "base/TextUtil.h"

#include <filesystem>
#include <system_error>

#ifndef PW_ONLINE_HELP_BASE
#error "PW_ONLINE_HELP_BASE must be defined by the build"
#endif
#ifndef PW_DONATE_PAGE
#error "PW_DONATE_PAGE must be defined by the build"
#endif

namespace pw {

namespace fs = std::filesystem;

namespace {

// The entry of `folder` named `name` without regard to case (shipped files keep the case of
// the original names, which the file system may not); empty when there is none.
fs::path FindEntryNoCase(const fs::path& folder, const std::string& name) {
    std::error_code ec;
    if (fs::exists(folder / name, ec)) return folder / name;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (SameText(it->path().filename().string(), name)) return it->path();
    }
    return {};
}

} // namespace

void ShowHelpTopic(platform::System& system, HelpViewer& viewer, const std::string& programFolder,
                   const std::string& topic) {
    fs::path helpFolder = FindEntryNoCase(fs::path(programFolder.empty() ? "." : programFolder), "help");
    fs::path helpFile = helpFolder.empty() ? fs::path() : FindEntryNoCase(helpFolder, "Popwarden.chm");
    if (!helpFile.empty())
        viewer.showPage(helpFile.string(), topic + ".htm");
    else
        system.shellOpen(std::string(PW_ONLINE_HELP_BASE) + topic + ".htm");
}

void OpenDonatePage(platform::System& system) {
    system.shellOpen(PW_DONATE_PAGE);
}

} // namespace pw
