#pragma once
// Scoring of one browser window by the smart engine: general points from its shape, position
// and missing browser parts, plus the points its caption and URL earn against the point lists,
// with a readable report (the detection reasons).

#include "platform/Types.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

namespace platform {
class WindowSystem;
}
class TSmartEngine;

// The settings and program state that scoring reads; the scan tick fills it.
struct TScoreOptions {
    bool WindowsHidden = false; // the boss key has hidden the browser windows
    bool DisableSmartAfterAWhile = false;
    std::int32_t TimeBeforeDisabling = 0; // scan ticks
    bool DetectImagePopups = false;
    bool SmartBanner = false;
    double SmartBannerMinFactor = 3.0;
    double SmartBannerMaxFactor = 5.0;
    bool SmartSize = false;
    bool IsWinNT = true; // which worker window class the browser uses
};

// The window as scoring sees it.
struct TScoreInput {
    Hwnd Handle = 0;
    std::string Caption; // display caption
    std::string URL;
    std::int32_t Age = 0;
};

struct TGeneralPoints {
    std::int32_t Points = 0;
    std::vector<std::string> Lines; // in the order they were made
};

struct TWindowScore {
    std::int32_t Result = 0; // what the caller compares with the sensitivity
    // The window's new Points; empty when its Points keep their old value (too old to judge).
    std::optional<std::int32_t> Points;
    std::string Reasons; // the window's new Reasons
};

// General points of the window `handle` whose address is `url`.
TGeneralPoints GeneralPoints(platform::WindowSystem& ws, Hwnd handle, std::string_view url,
                             const TScoreOptions& options);

// Full score against the engine's current point lists (TSmartEngine::MakeCurrent). With
// ignoreAge off, a window older than TimeBeforeDisabling (when DisableSmartAfterAWhile is on)
// scores 0 with an empty report and keeps its points.
TWindowScore ScoreWindow(platform::WindowSystem& ws, const TSmartEngine& engine, const TScoreInput& window,
                         bool ignoreAge, const TScoreOptions& options);

} // namespace pw
