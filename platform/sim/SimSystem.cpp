/*
 * Answers system calls from a shared SimDesktop rather than the real machine. Clock, paths,
 * formats and user name come from its state, while sounds, shell opens and font additions are
 * recorded there and return a preset result. Starting and ending processes edits the desktop's
 * process list, with ids drawn from one counter shared by all its platforms.
 */
#include "platform/sim/SimSystem.h"

#include <algorithm>

namespace pw::platform::sim {

namespace {
using Lock = std::unique_lock<std::recursive_mutex>;
} // namespace

SimSystem::SimSystem(std::shared_ptr<SimDesktop> desktop) : desktop_(std::move(desktop)) {}

std::uint32_t SimSystem::tickCount() {
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    // The value is taken before the automatic step: at tick 1000 with a step of 10, this call
    // gives 1000 and the next 1010, so a polling loop sees time pass.
    const std::uint32_t t = d.tick_;
    if (d.tickAutoAdvance_) d.advanceLocked(d.tickAutoAdvance_, lock);
    return t;
}

void SimSystem::sleep(std::uint32_t ms) {
    desktop_->advance(ms);
}

double SimSystem::now() {
    return desktop_->now();
}

RegionalFormats SimSystem::regionalFormats() {
    Lock lock(desktop_->m_);
    return desktop_->formats_;
}

std::optional<std::string> SimSystem::userNameWithTerminator() {
    Lock lock(desktop_->m_);
    if (!desktop_->userName_) return std::nullopt;
    // The terminator counts as part of the string: "Ann" comes back with size 4.
    return *desktop_->userName_ + '\0';
}

VersionRecord SimSystem::versionRecord() {
    return desktop_->versionRecord();
}

std::string SimSystem::executablePath() {
    Lock lock(desktop_->m_);
    return desktop_->executablePath_;
}

std::string SimSystem::windowsDirectory() {
    Lock lock(desktop_->m_);
    return desktop_->windowsDirectory_;
}

std::string SimSystem::systemDirectory() {
    Lock lock(desktop_->m_);
    return desktop_->systemDirectory_;
}

bool SimSystem::playSound(const std::string& waveFile) {
    Lock lock(desktop_->m_);
    desktop_->sounds_.push_back(waveFile);
    return desktop_->playSoundResult_;
}

bool SimSystem::shellOpen(const std::string& target) {
    Lock lock(desktop_->m_);
    desktop_->shellOpens_.push_back(target);
    return desktop_->shellOpenResult_;
}

std::optional<ProcessId> SimSystem::startProcess(const std::string& commandLine, ShowCommand show) {
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    SimProcess p;
    p.Pid = d.nextPid_;
    // Ids go up in fours, so a counter at 100 gives 100, then 104. An id is used up even if the
    // start fails.
    d.nextPid_ += 4;
    p.CommandLine = commandLine;
    p.Show = show;
    d.processes_.push_back(p);
    SimDesktop::StartHandler handler = d.startHandler_;
    if (!handler) return p.Pid;
    lock.unlock();
    // The process is already listed and the lock released here, so the handler can act on the
    // desktop as that process. It gets the local copy, not the list entry.
    const bool started = handler(d, p);
    if (started) return p.Pid;
    lock.lock();
    // A process that could not start leaves nothing behind.
    std::vector<Hwnd> owned;
    // Windows are gathered first because destroying one may change the z-order being walked. Each
    // handle in z_ must have an entry in windows_, or at() throws.
    for (Hwnd w : d.z_)
        if (d.windows_.at(w).Process == p.Pid) owned.push_back(w);
    for (Hwnd w : owned)
        d.destroyLocked(w);
    std::erase_if(d.processes_, [&](const SimProcess& q) { return q.Pid == p.Pid; });
    return std::nullopt;
}

// Unlike startProcess, this consults no start handler: any non-empty program name succeeds.
std::optional<ProcessId> SimSystem::startProgram(const std::vector<std::string>& argv) {
    if (argv.empty() || argv[0].empty()) return std::nullopt;
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    SimProcess p;
    p.Pid = d.nextPid_;
    d.nextPid_ += 4;
    p.Arguments = argv;
    // Joined with single blanks and no quoting: {"app", "a b"} becomes "app a b". Only Arguments
    // keeps the boundaries.
    for (const std::string& a : argv)
        p.CommandLine += (p.CommandLine.empty() ? "" : " ") + a;
    d.processes_.push_back(p);
    return p.Pid;
}

bool SimSystem::terminateProcess(ProcessId pid, std::uint32_t exitCode) {
    SimDesktop& d = *desktop_;
    Lock lock(d.m_);
    if (!d.endProcess(pid, exitCode)) return false;
    // Reached only once endProcess has accepted the id, so a refused id marks nothing.
    for (SimProcess& p : d.processes_)
        if (p.Pid == pid) p.Terminated = true;
    return true;
}

std::optional<VersionResource> SimSystem::readVersionResource(const std::string& file) {
    Lock lock(desktop_->m_);
    auto it = desktop_->versionResources_.find(file);
    if (it == desktop_->versionResources_.end()) return std::nullopt;
    return it->second;
}

bool SimSystem::addFontResource(const std::string& file) {
    Lock lock(desktop_->m_);
    desktop_->fonts_.push_back(file);
    return desktop_->addFontResult_;
}

namespace {
// Holds its own copy of the symbol table, so later changes to the desktop's modules do not affect
// a loaded one. An unknown name yields null.
class SimModule : public LoadedModule {
public:
    explicit SimModule(std::map<std::string, void*> symbols) : symbols_(std::move(symbols)) {}
    void* symbol(const std::string& name) override {
        auto it = symbols_.find(name);
        return it == symbols_.end() ? nullptr : it->second;
    }

private:
    std::map<std::string, void*> symbols_;
};
} // namespace

std::unique_ptr<LoadedModule> SimSystem::loadModule(const std::string& path, std::string& error) {
    Lock lock(desktop_->m_);
    // Logged before the lookup, so failed loads are recorded too. The error text is written only
    // on failure.
    desktop_->moduleLoads_.push_back(path);
    auto it = desktop_->modules_.find(path);
    if (it == desktop_->modules_.end()) {
        error = "The specified module could not be found.";
        return nullptr;
    }
    return std::make_unique<SimModule>(it->second);
}

} // namespace pw::platform::sim
