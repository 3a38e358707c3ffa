#pragma once
// Help pages and the donation page.

#include "platform/System.h"

#include <string>

namespace pw {

// Shows a page of the local help file; the user interface implements it.
class HelpViewer {
  public:
    virtual ~HelpViewer() = default;
    // `helpFile` is the local help file, `page` the page in it (topic name + ".htm").
    virtual void showPage(const std::string& helpFile, const std::string& page) = 0;
};

// Opens the local help file with the shell (the page within it is not reachable that way).
class TShellHelpViewer : public HelpViewer {
  public:
    explicit TShellHelpViewer(platform::System& system) : system_(system) {}
    void showPage(const std::string& helpFile, const std::string&) override { system_.shellOpen(helpFile); }

  private:
    platform::System& system_;
};

// The local help file below the program folder.
inline constexpr const char* kHelpFile = "help/Popwarden.chm";

// Shows the topic from the local help file when it exists in `programFolder`, otherwise opens
// the online page (online help base + topic + ".htm") through the shell.
void ShowHelpTopic(platform::System& system, HelpViewer& viewer, const std::string& programFolder,
                   const std::string& topic);

void OpenDonatePage(platform::System& system);

} // namespace pw
