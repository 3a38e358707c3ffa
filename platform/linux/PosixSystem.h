#pragma once
// System services of a Linux desktop:
//   tick count      CLOCK_BOOTTIME in ms (time since boot, like the original), wrapping at 2^32
//   user name       the password database entry of the effective user
//   version record  uname: Major.Minor.Build from the kernel release, Platform Other,
//                   Name "<sysname> <release>" (for instance "Linux 6.1.0-18-amd64")
//   sound           libcanberra, asynchronous
//   shell open      xdg-open, started without a shell and not waited for
//   processes       posix_spawn; the start-up show command travels in POPWARDEN_SHOW_COMMAND
//   version res.    the ".pw_version" section of our ELF files
//   fonts           copied into $XDG_DATA_HOME/fonts
//   folders         Windows directory: $XDG_DATA_HOME/popwarden/windows (with "Fonts" in it,
//                   where font installers put their copies); system directory: /usr/lib

#include "platform/System.h"

#include <memory>
#include <string>

namespace pw::platform::linux_backend {

class ChildProcesses;
class WavePlayer;

inline constexpr const char* ShowCommandVariable = "POPWARDEN_SHOW_COMMAND";

class PosixSystem : public System {
  public:
    PosixSystem();
    ~PosixSystem() override;

    std::uint32_t tickCount() override;
    void sleep(std::uint32_t ms) override;
    double now() override;
    RegionalFormats regionalFormats() override;

    std::optional<std::string> userNameWithTerminator() override;
    VersionRecord versionRecord() override;

    std::string executablePath() override;
    std::string windowsDirectory() override;
    std::string systemDirectory() override;

    bool playSound(const std::string& waveFile) override;
    bool shellOpen(const std::string& target) override;

    std::optional<ProcessId> startProcess(const std::string& commandLine, ShowCommand show) override;
    // The exit code cannot travel with SIGKILL; the process ends as killed.
    bool terminateProcess(ProcessId pid, std::uint32_t exitCode) override;
    std::optional<ProcessId> startProgram(const std::vector<std::string>& argv) override;

    std::optional<VersionResource> readVersionResource(const std::string& file) override;
    bool addFontResource(const std::string& file) override;
    std::unique_ptr<LoadedModule> loadModule(const std::string& path, std::string& error) override;

    // True while a process started here has not ended (and been reaped).
    bool processRunning(ProcessId pid);

  private:
    std::unique_ptr<ChildProcesses> children_;
    std::unique_ptr<WavePlayer> sound_;
};

// Local time as days since 30 December 1899 from a calendar date and time of day.
double LocalDateTimeToDays(int year, int month, int day, int hour, int minute, double seconds);
// Major, minor and build numbers from a kernel release text ("6.1.0-18-amd64" -> 6, 1, 0).
void ParseKernelRelease(const std::string& release, VersionRecord& record);

} // namespace pw::platform::linux_backend
