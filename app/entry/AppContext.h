#pragma once
// What the main window is given by the program entry.

#include "platform/Platform.h"
#include "system/DataLocations.h"

#include <string>
#include <vector>

namespace pw::app {

struct TAppContext {
    platform::Platform* platform = nullptr;
    std::string ExePath;           // full path of the running executable
    std::string ProgramFolder;     // its folder, with a trailing "/"
    TDataLocations Locations;      // where the program reads and writes
    std::string ExeName;           // file name without extension: names the settings file
    std::vector<std::string> Args; // the program path first
    bool RealBus = false;          // the bus reaches other real processes
};

} // namespace pw::app
