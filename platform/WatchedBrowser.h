#pragma once
// A real browser whose windows the program watches beside its own stand-in: how its windows
// are recognised (WM_CLASS), the caption part it adds to every title, and how to open an
// address in a new window of it.

#include <string>
#include <string_view>
#include <vector>

namespace pw::platform {

struct TWatchedBrowser {
    std::string Name;     // shown to the user; also names the browser of a trash entry
    std::string Instance; // WM_CLASS instance part ("" matches any)
    std::string Class;    // WM_CLASS class part ("" matches any)
    std::string Suffix;   // the browser's own caption part, separator included (" - Chromium")
    std::string Command;  // program started with "--new-window URL" to restore an address

    bool operator==(const TWatchedBrowser&) const = default;
};

// Chromium, Firefox ESR and Firefox as Debian installs them.
std::vector<TWatchedBrowser> DefaultWatchedBrowsers();

// The first browser whose instance and class match (without regard to case); nullptr when
// none does. An entry with both parts empty matches nothing. Chromium started with its own
// profile folder names its instance "chromium (<folder>)": that counts as "chromium".
const TWatchedBrowser* FindWatchedBrowser(const std::vector<TWatchedBrowser>& browsers, std::string_view instance,
                                          std::string_view cls);
const TWatchedBrowser* FindWatchedBrowserByName(const std::vector<TWatchedBrowser>& browsers, std::string_view name);

// The options of a running browser's command line that decide which running instance a new
// window goes to: its profile (Chromium's --user-data-dir= and --profile-directory=, Firefox's
// --profile DIR and -P NAME, with one or two dashes) and Chromium's --no-sandbox (without it a
// browser running as root never gets as far as handing the window over). Anything else (the
// addresses it was started with, --new-instance) is left out.
std::vector<std::string> InstanceArguments(const std::vector<std::string>& commandLine);

// An address a browser is given to open: http, https, file or ftp, with its scheme (any case),
// so that it can never be read as an option.
bool IsWebAddress(std::string_view url);

// The arguments that open `url` in a new window of the browser, its instance options (see
// InstanceArguments) before "--new-window"; empty when the browser has no command or the
// address is none of IsWebAddress's.
std::vector<std::string> NewWindowArguments(const TWatchedBrowser& browser, std::string_view url,
                                            const std::vector<std::string>& instance = {});

} // namespace pw::platform
