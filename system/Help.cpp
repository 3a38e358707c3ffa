#include "system/Help.h"

#include "base/TextUtil.h"
#include "system/HelpTopics.h"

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

// A topic is a bare page name: anything that could leave the help folder is no topic.
bool IsPlainTopic(const std::string& topic) {
    if (topic.empty()) return false;
    for (char c : topic)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return topic != "." && topic != "..";
}

} // namespace

std::string LocalHelpPage(const std::string& programFolder, const std::string& topic) {
    if (!IsPlainTopic(topic)) return {};
    fs::path helpFolder = FindEntryNoCase(fs::path(programFolder.empty() ? "." : programFolder), kHelpFolder);
    if (helpFolder.empty()) return {};
    fs::path page = FindEntryNoCase(helpFolder, topic + ".htm");
    std::error_code ec;
    if (page.empty() || !fs::is_regular_file(page, ec)) return {};
    return page.string();
}

void ShowHelpTopic(platform::System& system, HelpViewer& viewer, const std::string& programFolder,
                   const std::string& topic) {
    const std::string page = LocalHelpPage(programFolder, topic);
    if (!page.empty()) {
        const fs::path p(page);
        viewer.showPage(p.parent_path().string(), p.filename().string());
    } else {
        system.shellOpen(std::string(PW_ONLINE_HELP_BASE) + topic + ".htm");
    }
}

void ShowHelpContents(platform::System& system, HelpViewer& viewer, const std::string& programFolder) {
    const std::string page = LocalHelpPage(programFolder, help::kDefaultPage);
    if (!page.empty()) {
        const fs::path p(page);
        viewer.showPage(p.parent_path().string(), p.filename().string());
    } else {
        system.shellOpen(PW_ONLINE_HELP_BASE);
    }
}

void OpenDonatePage(platform::System& system) {
    system.shellOpen(PW_DONATE_PAGE);
}

} // namespace pw
