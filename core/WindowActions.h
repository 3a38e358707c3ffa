#pragma once
// What the user does to browser windows from the main window: kill by hand, close all,
// bring one to the front.

#include "base/DateTime.h"
#include "platform/Types.h"

#include <string>
#include <vector>

namespace pw {

namespace platform {
class WindowSystem;
}

class TIEList;
class TTrashItems;
class TWindowInfo;

inline constexpr const char* kManualKillDetail = "You manually killed this window...";

// Puts each window in the trash (engine Manual) and kills it, in the given order. The caller
// then runs a scan tick at once.
void KillWindowsByHand(const std::vector<TWindowInfo*>& selected, TTrashItems& trash, const std::string& soundToPlay,
                       TDateTime now);

// Refreshes the list and closes every browser window silently, without trash entries.
void CloseAllWindows(TIEList& list);

// Shows the window normally unless it is minimised or maximised, then raises it.
void ActivateWindow(platform::WindowSystem& windows, Hwnd window);

} // namespace pw
