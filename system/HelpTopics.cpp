/*
 * Holds the help topics in one constant table and finds an entry by scanning for its name. The
 * table lives for the whole run, so the span and the pointers handed out never dangle.
 */
#include "system/HelpTopics.h"

namespace pw::help {

namespace {

constexpr THelpTopic kTopics[] = {
    {kDefaultPage, "Popwarden help"},
    {kKilling, "What gets killed, and why"},
    {kGettingBack, "Getting a window back"},
    {kBlexSyntax, "Lists and wildcards"},
    {kKeys, "Keys: CTRL, CTRL+ALT, the boss key and the smart keys"},
    {kDesktops, "What works on which desktop"},
    {kSharing, "Sharing blacklists: what is sent, what is never sent"},
    {kGeneralPage, "Settings: General"},
    {kLayoutPage, "Settings: Layout"},
    {kServerPage, "Settings: Server"},
    {kSmartEnginePage, "Settings: Smart Engine"},
    {kCustomizePage, "Settings: Customize (the point lists)"},
    {kBrowsersPage, "Settings: Browsers"},
    {kTheForum, "The .VERO forum"},
    {kActivePoll, "Voting in the active poll"},
    {kBrowsingPolls, "Browsing earlier polls"},
    {kDonatePage, "Why donate?"},
    {kAboutBox, "The About box"},
};

} // namespace

std::span<const THelpTopic> HelpTopics() {
    return kTopics;
}

const THelpTopic* FindHelpTopic(std::string_view name) {
    // Comparing through string_view compares characters, not addresses, so a name built at run
    // time matches too: "Keys" is found, "keys" gives nullptr.
    for (const THelpTopic& t : kTopics)
        if (name == t.Name) return &t;
    return nullptr;
}

} // namespace pw::help
