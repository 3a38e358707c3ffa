#pragma once
// Every help topic the program opens, in one table. Code names a topic only through these
// constants, so the check that each topic has its page covers every call.

#include <span>
#include <string_view>

namespace pw::help {

// The front page of the help, also the settings dialog's "Popwarden" node.
inline constexpr const char* kDefaultPage = "default_page";
// The settings dialog's pages.
inline constexpr const char* kGeneralPage = "General_page";
inline constexpr const char* kLayoutPage = "Layoutpage";
inline constexpr const char* kServerPage = "Server_page";
inline constexpr const char* kSmartEnginePage = "smartengine_page";
inline constexpr const char* kCustomizePage = "customize_page";
inline constexpr const char* kBrowsersPage = "Browsers_page";
inline constexpr const char* kDonatePage = "donate_page";
// The list items and their wildcards.
inline constexpr const char* kBlexSyntax = "Blexsyntax";
// The .VERO window.
inline constexpr const char* kTheForum = "Theforum";
inline constexpr const char* kActivePoll = "Activepoll";
inline constexpr const char* kBrowsingPolls = "Browsingpolls";
// Pages of our own, reached from the others.
inline constexpr const char* kKilling = "Killing";
inline constexpr const char* kGettingBack = "Gettingback";
inline constexpr const char* kKeys = "Keys";
inline constexpr const char* kDesktops = "Desktops";
inline constexpr const char* kSharing = "Sharing";
inline constexpr const char* kAboutBox = "Aboutbox";

struct THelpTopic {
    const char* Name;  // the page is Name + ".htm" in the help folder
    const char* Title; // the page's title, as the contents list it
};

std::span<const THelpTopic> HelpTopics();

// The entry of the table named `name` (exact case), nullptr when there is none.
const THelpTopic* FindHelpTopic(std::string_view name);

} // namespace pw::help
