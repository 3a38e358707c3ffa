#include "core/WindowActions.h"

#include "core/IEList.h"
#include "core/Trash.h"
#include "core/WindowInfo.h"
#include "platform/WindowSystem.h"

namespace pw {

void KillWindowsByHand(const std::vector<TWindowInfo*>& selected, TTrashItems& trash, const std::string& soundToPlay,
                       TDateTime now) {
    for (TWindowInfo* w : selected) {
        if (!w) continue;
        trash.Add(w->Handle, w->DisplayCaption(), w->URL, trash_engine::Manual, now, kManualKillDetail);
        w->Kill(soundToPlay);
    }
}

void CloseAllWindows(TIEList& list) {
    list.Refresh();
    for (int i = 0; i < list.Count(); ++i)
        list.Items(i).Kill("");
}

void ActivateWindow(platform::WindowSystem& windows, Hwnd window) {
    const auto placement = windows.placement(window);
    if (placement && (placement->Flags == 0 || placement->Flags == TWindowPlacement::WPF_RESTORETOMAXIMIZED))
        windows.showWindow(window, ShowCommand::ShowNormal);
    windows.bringWindowToTop(window);
}

} // namespace pw
