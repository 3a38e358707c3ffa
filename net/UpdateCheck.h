#pragma once
// The update check: the version comparison, the request handler's evaluation, the check
// timer's clock, the commands "Check for updates" and "Update information...".

#include "net/ClientContext.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace pw {

// The program's own version, as the notices name it and the comparison uses it.
inline constexpr const char* kProgramVersion = "1.50";

inline constexpr const char* kVersionInfoFile = "versioninfo.dat";
inline constexpr const char* kVersionInfoPageFile = "versioninfo.tmp";

// Every character that is not a digit removed, "0" appended up to three digits, read as a
// decimal number: "1.6" and "1.60" give 160, "2" 200, "1.5.1" 151, "FAILED" 0. Throws
// EVersionError when the number does not fit a signed 32-bit integer.
std::int32_t VersionNumber(std::string_view text);

// actnCheckUpdatesExecute: a manual check, unless a request runs.
void actnCheckUpdatesExecute(TClientContext& ctx);

// tmrCheck (every 5000 ms): the automatic check at the 2nd tick and every 17280th (24 hours);
// a busy connection moves it to the next tick.
class TUpdateCheckClock {
  public:
    static constexpr int kIntervalMs = 5000;
    static constexpr int kFirstTick = 2;
    static constexpr int kTicksPerDay = 17280;

    // tmrCheckTimer. True when it started a check.
    bool tmrCheckTimer(TClientContext& ctx);
    int Tag() const { return Tag_; }

  private:
    int Tag_ = 0;
};

// What actnUpdateInfoExecute shows.
struct TUpdateInfoPage {
    enum class TStatus { NoInformation, ReadFailed, Ready };
    TStatus Status = TStatus::NoInformation;
    std::string Caption;  // "Popwarden [Update information for version <line 1>]"
    std::string PagePath; // "versioninfo.tmp", the page without the version line and leading blank lines
};

inline constexpr const char* kNoUpdateInfoText =
    "Cannot show update information. This is because there is no update information available. The first time a "
    "new version will be available, this option will work. Don't worry, Popwarden will instruct you when to use this "
    "option!";
inline constexpr const char* kUpdateInfoReadFailedText =
    "Could not read the data from the readme file! Cannot show you the Popwarden readme!";

// Reads "versioninfo.dat" and writes the page to show as "versioninfo.tmp". The caller shows
// an error box with kNoUpdateInfoText / kUpdateInfoReadFailedText for the first two states,
// and calls FinishUpdateInfo once the window has closed (or anything failed).
TUpdateInfoPage PrepareUpdateInfo(const std::string& programFolder);
void FinishUpdateInfo(const std::string& programFolder);

} // namespace pw
