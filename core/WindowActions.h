#pragma once
// What the user does to browser windows from the main window: kill by hand, close all,
// bring one to the front.

#include "base/DateTime.h"
#include "platform/Types.h"

#include <functional>
#include <string>
#include <vector>

namespace pw {

namespace platform {
class WindowSystem;
}

class Dialogs;
class TIEList;
class TTrashItems;
class TWindowInfo;
struct TBlexLists;

inline constexpr const char* kManualKillDetail = "You manually killed this window...";
inline constexpr const char* kCloseAllDetail = "You closed this window with 'Close all windows'...";

// Puts each window in the trash (engine Manual) and kills it, in the given order. The caller
// then runs a scan tick at once.
void KillWindowsByHand(const std::vector<TWindowInfo*>& selected, TTrashItems& trash, const std::string& soundToPlay,
                       TDateTime now);

// What "Close all windows" closes: every listed browser window that answers, except those an
// enabled item of the caption or URL exclusion list names (Protected counts them).
struct TCloseAllPlan {
    std::vector<Hwnd> ToClose;
    int Protected = 0;
};
TCloseAllPlan PlanCloseAll(const TIEList& list, const TBlexLists& lists);

// Refreshes the list and asks first, naming how many windows it closes and how many the
// exclusion lists keep open. On Yes each window of the plan still open and still unprotected
// goes to the trash (engine Manual, so it can be restored) and is closed silently; the list is
// refreshed again first, since the scan may run while the question waits. Returns how many
// were closed.
int CloseAllWindows(TIEList& list, const TBlexLists& lists, TTrashItems& trash, Dialogs& dialogs,
                    const std::function<TDateTime()>& now);

// Shows the window normally unless it is minimised or maximised, then raises it.
void ActivateWindow(platform::WindowSystem& windows, Hwnd window);

} // namespace pw
