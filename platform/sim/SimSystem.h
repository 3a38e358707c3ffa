/*
 * Declares the System implementation that works on one shared SimDesktop. The constructor takes
 * the desktop and desktop() hands the same pointer back, so a holder can change or inspect the
 * state behind the interface.
 */
#pragma once
// The sim desktop's clock, facts, sounds, shell and processes as the program sees them.

#include "platform/System.h"
#include "platform/sim/SimDesktop.h"

#include <memory>

namespace pw::platform::sim {

class SimSystem : public System {
public:
    // Shared ownership keeps the desktop alive as long as this object or another holder, such as a
    // SimWindowSystem built on the same pointer, still uses it.
    explicit SimSystem(std::shared_ptr<SimDesktop> desktop);

    const std::shared_ptr<SimDesktop>& desktop() const { return desktop_; }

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
    // An empty result means that no process was started, so a caller must test it before using the
    // id.
    std::optional<ProcessId> startProcess(const std::string& commandLine, ShowCommand show) override;
    bool terminateProcess(ProcessId pid, std::uint32_t exitCode) override;
    std::optional<ProcessId> startProgram(const std::vector<std::string>& argv) override;
    std::optional<VersionResource> readVersionResource(const std::string& file) override;
    bool addFontResource(const std::string& file) override;
    std::unique_ptr<LoadedModule> loadModule(const std::string& path, std::string& error) override;

private:
    std::shared_ptr<SimDesktop> desktop_;
};

} // namespace pw::platform::sim
