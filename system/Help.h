#pragma once
// Help pages and the donation page.

#include "platform/System.h"

#include <string>

namespace pw {

// Shows a page of the local help; the user interface implements it.
class HelpViewer {
  public:
    virtual ~HelpViewer() = default;
    // `helpFolder` is the local help folder, `page` the file in it (topic name + ".htm").
    virtual void showPage(const std::string& helpFolder, const std::string& page) = 0;
};

// The local help: one HTML page per topic in this folder of the program folder.
inline constexpr const char* kHelpFolder = "help";

// The page file of `topic` in the program's help folder (found without regard to case);
// empty when the program has no such page.
std::string LocalHelpPage(const std::string& programFolder, const std::string& topic);

// Shows the topic's local page when the program has it, otherwise opens the online page
// (online help base + topic + ".htm") through the shell.
void ShowHelpTopic(platform::System& system, HelpViewer& viewer, const std::string& programFolder,
                   const std::string& topic);

// The help's front page; the online base page when the local help is missing.
void ShowHelpContents(platform::System& system, HelpViewer& viewer, const std::string& programFolder);

void OpenDonatePage(platform::System& system);

} // namespace pw
