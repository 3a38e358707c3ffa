#pragma once
// Process-wide system services: clock, user, system version, sound, shell, processes,
// version resources, fonts, folders, the program's own executable, loadable modules.

#include "platform/Types.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pw::platform {

enum class VersionPlatform { Win32s, Windows, NT, Other };

// The system's version record. `Name` is the system's own name, for a record that is not a
// Windows one (GetWindowsName may show it).
struct VersionRecord {
    std::uint32_t Major = 0, Minor = 0, Build = 0;
    VersionPlatform Platform = VersionPlatform::Other;
    std::string ServicePack; // at most 128 characters
    std::string Name;
};

// A file's version resource: the value at a sub-block path such as
// "\StringFileInfo\041304E4\FileVersion" (repeated backslashes are one separator).
struct VersionResource {
    std::map<std::string, std::string> Values; // keyed by normalised sub-block path
    std::optional<std::string> query(const std::string& subBlock) const;
    static std::string normalisePath(const std::string& subBlock);
};

// Regional formats as the user's locale gives them, in the program's pattern language.
// A loaded module (shared library) whose entry points the program calls.
class LoadedModule {
public:
    virtual ~LoadedModule() = default;
    // Address of an exported entry point; nullptr when the module has none of that name.
    virtual void* symbol(const std::string& name) = 0;
};

struct RegionalFormats {
    std::string ShortDateFormat = "dd/mm/yyyy";
    char DateSeparator = '/';
    std::string LongTimeFormat = "hh:nn:ss";
    char TimeSeparator = ':';
};

class System {
public:
    virtual ~System() = default;

    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual std::uint32_t tickCount() = 0;
    // Blocks the calling thread (the sim advances its clock instead).
    virtual void sleep(std::uint32_t ms) = 0;
    // Local time as days since 30 December 1899.
    virtual double now() = 0;
    virtual RegionalFormats regionalFormats() = 0;

    // The logged-on user's name as GetUserNameA fills it: the name and its terminating zero,
    // so the count is the name's length plus one; nullopt when it cannot be read.
    virtual std::optional<std::string> userNameWithTerminator() = 0;
    virtual VersionRecord versionRecord() = 0;

    // Full path of the running executable.
    virtual std::string executablePath() = 0;
    // The Windows directory and system directory (their local counterparts).
    virtual std::string windowsDirectory() = 0;
    virtual std::string systemDirectory() = 0;

    // Starts the wave file playing and returns at once; false when it cannot be played.
    virtual bool playSound(const std::string& waveFile) = 0;
    // Opens a document or address with the desktop's handler ("open", shown normally).
    virtual bool shellOpen(const std::string& target) = 0;

    // Starts a process from a command line (program path first, quoted when it has blanks);
    // `show` is the start-up show command for its main window. nullopt when it cannot start.
    virtual std::optional<ProcessId> startProcess(const std::string& commandLine, ShowCommand show) = 0;
    virtual bool terminateProcess(ProcessId pid, std::uint32_t exitCode) = 0;
    // Starts a program with exactly these arguments (the first found on the search path, no
    // shell, no quoting rules), shown normally. nullopt when it cannot start.
    virtual std::optional<ProcessId> startProgram(const std::vector<std::string>& argv) = 0;

    // nullopt when the file carries no version resource.
    virtual std::optional<VersionResource> readVersionResource(const std::string& file) = 0;

    // Registers a font file with the desktop; false when it is not a usable font.
    virtual bool addFontResource(const std::string& file) = 0;

    // Loads a module by path; nullptr with `error` set when it cannot be loaded.
    // The module is unloaded when the returned object is destroyed.
    virtual std::unique_ptr<LoadedModule> loadModule(const std::string& path, std::string& error) = 0;
};

} // namespace pw::platform
