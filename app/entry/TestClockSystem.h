#pragma once
// For tests that drive the real program: with POPWARDEN_TEST_CLOCK naming a file, the tick
// count and the clock run that many milliseconds ahead of the real ones as the file says (a
// decimal number, read at every call; missing or unreadable counts as 0). A test moves time on
// by writing the file instead of waiting. Everything else is the wrapped system's.

#include "platform/System.h"

#include <memory>
#include <string>

namespace pw::app {

class TTestClockSystem : public platform::System {
  public:
    TTestClockSystem(std::unique_ptr<platform::System> real, std::string offsetFile);

    // Wraps `system` when the environment names an offset file.
    static std::unique_ptr<platform::System> WrapFromEnvironment(std::unique_ptr<platform::System> system);

    std::uint32_t tickCount() override;
    double now() override;

    void sleep(std::uint32_t ms) override { Real_->sleep(ms); }
    platform::RegionalFormats regionalFormats() override { return Real_->regionalFormats(); }
    std::optional<std::string> userNameWithTerminator() override { return Real_->userNameWithTerminator(); }
    platform::VersionRecord versionRecord() override { return Real_->versionRecord(); }
    std::string executablePath() override { return Real_->executablePath(); }
    std::string windowsDirectory() override { return Real_->windowsDirectory(); }
    std::string systemDirectory() override { return Real_->systemDirectory(); }
    bool playSound(const std::string& waveFile) override { return Real_->playSound(waveFile); }
    bool shellOpen(const std::string& target) override { return Real_->shellOpen(target); }
    std::optional<ProcessId> startProcess(const std::string& commandLine, ShowCommand show) override {
        return Real_->startProcess(commandLine, show);
    }
    std::optional<ProcessId> startProgram(const std::vector<std::string>& argv) override {
        return Real_->startProgram(argv);
    }
    bool terminateProcess(ProcessId pid, std::uint32_t exitCode) override {
        return Real_->terminateProcess(pid, exitCode);
    }
    std::optional<platform::VersionResource> readVersionResource(const std::string& file) override {
        return Real_->readVersionResource(file);
    }
    bool addFontResource(const std::string& file) override { return Real_->addFontResource(file); }
    std::unique_ptr<platform::LoadedModule> loadModule(const std::string& path, std::string& error) override {
        return Real_->loadModule(path, error);
    }

  private:
    std::int64_t OffsetMs() const;

    std::unique_ptr<platform::System> Real_;
    std::string OffsetFile_;
};

} // namespace pw::app
