#pragma once
// What the settings dialog needs from the running program: the live settings and smart
// engine it edits copies of, the platform services, and the calls that make the program pick
// up applied values. The main window fills it in.

#include "base/DateTime.h"

#include <functional>
#include <string>

namespace pw {
class TSettings;
class TSmartEngine;
namespace platform {
struct Platform;
}
} // namespace pw

namespace pw::app {

struct TSettingsHost {
    TSettings* Settings = nullptr;  // the live settings
    TSmartEngine* Engine = nullptr; // the live smart engine
    platform::Platform* Platform = nullptr;
    std::string ProgramFolder; // with a trailing "/"
    std::string WriteFolder;   // where the program writes its own files ("settings.tmp"); trailing "/"
    std::string ExePath;

    // After Apply, in this order: layout and list colours from the live settings; the main
    // window's current list page; the key hook module's SetSettings with the settings file
    // (empty when no module is loaded).
    std::function<void()> ApplyLayout;
    std::function<void()> RefreshListPage;
    std::function<void(const std::string&)> HookSetSettings;

    std::function<void(const std::string&)> ShowHelp; // a help topic
    std::function<TDateTime()> Now;                   // local time of the server test log
};

} // namespace pw::app
