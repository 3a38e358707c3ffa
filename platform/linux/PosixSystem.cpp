/*
 * Answers the program's system questions with POSIX calls: clocks, user, kernel version, folders,
 * processes, fonts and loadable modules. The conversions sit in free functions: now() feeds
 * LocalDateTimeToDays, and versionRecord() feeds ParseKernelRelease. Starting, killing and
 * checking processes all go through the one ChildProcesses object, and sounds through the one
 * WavePlayer.
 */
#include "platform/linux/PosixSystem.h"

#include "platform/linux/ChildProcesses.h"
#include "platform/linux/CommandLine.h"
#include "platform/linux/ElfVersionResource.h"
#include "platform/linux/LocaleFormats.h"
#include "platform/linux/UserFonts.h"
#include "platform/linux/WavePlayer.h"
#include "platform/linux/XdgPaths.h"

#include <algorithm>
#include <dlfcn.h>
#include <chrono>
#include <ctime>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pw::platform::linux_backend {

namespace {

// Day number of a proleptic Gregorian date, 0 = 1 January 1970.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    // Years run from March here, so January and February belong to the year before and a leap day
    // comes last. 1 January 1970 falls in year 1969: era 4, yoe 369, doy 306, doe 135080, and 4 *
    // 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted to round down: -1 gives -400
    // / 400 = -1, which keeps yoe within 0 to 399.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // From March on, the -3 wraps as an unsigned number and the sum wraps back, giving 0 for
    // March; January and February become 10 and 11.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

constexpr long long UnixEpochDays = 25569; // 1 January 1970 as days since 30 December 1899

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    // A directory can pass the X_OK test too, hence the check for a regular file.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

double LocalDateTimeToDays(int year, int month, int day, int hour, int minute, double seconds) {
    // 1 January 1970 at 18:00 gives 25569 + 64800 / 86400 = 25569.75.
    const double days = double(daysFromCivil(year, unsigned(month), unsigned(day)) + UnixEpochDays);
    return days + (hour * 3600.0 + minute * 60.0 + seconds) / 86400.0;
}

void ParseKernelRelease(const std::string& release, VersionRecord& record) {
    std::uint32_t* fields[] = {&record.Major, &record.Minor, &record.Build};
    std::size_t i = 0;
    for (auto* field : fields) {
        *field = 0;
        // A field without digits becomes 0 and ends the parsing; the fields after it are not
        // written and keep the caller's values.
        if (i >= release.size() || release[i] < '0' || release[i] > '9') break;
        std::uint64_t v = 0;
        while (i < release.size() && release[i] >= '0' && release[i] <= '9') {
            // Capped at each digit, so v stays within 32 bits and v * 10 + 9 cannot overflow 64.
            v = std::min<std::uint64_t>(v * 10 + std::uint64_t(release[i] - '0'), 0xffffffffu);
            ++i;
        }
        *field = std::uint32_t(v);
        if (i >= release.size() || release[i] != '.') break;
        ++i;
    }
}

PosixSystem::PosixSystem() : children_(std::make_unique<ChildProcesses>()), sound_(std::make_unique<WavePlayer>()) {}

// Defined here, where ChildProcesses and WavePlayer are complete types: the header only declares
// them, and unique_ptr cannot delete an incomplete type.
PosixSystem::~PosixSystem() = default;

std::uint32_t PosixSystem::tickCount() {
    timespec ts{};
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0) ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms = std::uint64_t(ts.tv_sec) * 1000u + std::uint64_t(ts.tv_nsec) / 1000000u;
    // The cast wraps after about 49.7 days. An unsigned 32-bit difference stays right across one
    // wrap: 5 - 4294967290 gives 11.
    return std::uint32_t(ms);
}

void PosixSystem::sleep(std::uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

double PosixSystem::now() {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    std::tm lt{};
    ::localtime_r(&ts.tv_sec, &lt);
    // A leap second is shown as the last moment of its minute.
    const double seconds = lt.tm_sec >= 60 ? 59.999 : lt.tm_sec + ts.tv_nsec / 1e9;
    return LocalDateTimeToDays(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday, lt.tm_hour, lt.tm_min, seconds);
}

RegionalFormats PosixSystem::regionalFormats() {
    return ReadRegionalFormats();
}

std::optional<std::string> PosixSystem::userNameWithTerminator() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf answers -1 when it has no limit to name; 16384 bytes are used then.
    std::vector<char> buf(size > 0 ? std::size_t(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // A user without an entry can be reported as 0 with found left null, so both are tested.
    if (::getpwuid_r(::geteuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name)
        return std::nullopt;
    std::string name(found->pw_name);
    // The zero byte counts in size(): "ann" comes back with length 4.
    name += '\0';
    return name;
}

VersionRecord PosixSystem::versionRecord() {
    // The running kernel stays until the machine restarts; the scan asks every second.
    static const VersionRecord running = [] {
        VersionRecord record;
        record.Platform = VersionPlatform::Other;
        struct utsname u {};
        if (::uname(&u) != 0) return record;
        ParseKernelRelease(u.release, record);
        record.Name = std::string(u.sysname) + " " + u.release;
        return record;
    }();
    return running;
}

std::string PosixSystem::executablePath() {
    return ExecutablePath();
}

std::string PosixSystem::windowsDirectory() {
    // Named only: asking for it (the path macros do at every start) makes no folder; a font
    // install makes its "Fonts" when it copies one.
    return XdgDataHome() + "/popwarden/windows";
}

std::string PosixSystem::systemDirectory() {
    return "/usr/lib";
}

bool PosixSystem::playSound(const std::string& waveFile) {
    return sound_->play(waveFile);
}

bool PosixSystem::shellOpen(const std::string& target) {
    if (target.empty()) return false;
    // xdg-open would take a leading "-" for an option.
    const std::string argument = target[0] == '-' ? "./" + target : target;
    // True means that xdg-open was started, not that it opened the target.
    return children_->spawn({"xdg-open", argument}, {}).has_value();
}

std::optional<ProcessId> PosixSystem::startProcess(const std::string& commandLine, ShowCommand show) {
    // Only an executable file named with a slash passes this test, so a bare program name is not
    // matched against a file in the working directory.
    auto argv = SplitCommandLine(commandLine, [](const std::string& path) {
        return path.find('/') != std::string::npos && isExecutableFile(path);
    });
    if (argv.empty()) return std::nullopt;
    return children_->spawn(argv, {std::string(ShowCommandVariable) + "=" + std::to_string(int(show))});
}

std::optional<ProcessId> PosixSystem::startProgram(const std::vector<std::string>& argv) {
    return children_->spawn(argv, {});
}

bool PosixSystem::terminateProcess(ProcessId pid, std::uint32_t) {
    return children_->kill(pid);
}

bool PosixSystem::processRunning(ProcessId pid) {
    return children_->running(pid);
}

std::optional<VersionResource> PosixSystem::readVersionResource(const std::string& file) {
    return ReadElfVersionResource(file);
}

bool PosixSystem::addFontResource(const std::string& file) {
    return InstallUserFont(file, XdgDataHome() + "/fonts");
}

namespace {
class DlModule : public LoadedModule {
public:
    explicit DlModule(void* handle) : handle_(handle) {}
    // Pointers obtained from symbol() must not be used after this, as the module may be unmapped.
    ~DlModule() override { ::dlclose(handle_); }
    void* symbol(const std::string& name) override { return ::dlsym(handle_, name.c_str()); }

private:
    void* handle_;
};
} // namespace

std::unique_ptr<LoadedModule> PosixSystem::loadModule(const std::string& path, std::string& error) {
    // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps
    // the module's symbols out of the lookups of modules loaded later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        // dlerror clears its message when read, so the result is kept from a single call.
        const char* why = ::dlerror();
        error = why ? why : "The module could not be loaded.";
        return nullptr;
    }
    return std::make_unique<DlModule>(handle);
}

} // namespace pw::platform::linux_backend
