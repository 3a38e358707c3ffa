/*
 * Hides and shows the listed browser windows together with the program, and runs the smart key
 * commands on the browser window in front. Kill and blacklist both start at
 * ForegroundBrowserWindow and look its handle up in the list as it stands; a window that is not
 * listed is left alone and the answer is 0. A kill leaves an entry in the trash, and undo copies
 * the last entry from there and hands it to the restore code.
 */
#include "core/BossAndSmartKeys.h"

#include "core/BlexItems.h"
#include "core/IEList.h"
#include "core/Restore.h"
#include "core/Settings.h"
#include "base/TextUtil.h"
#include "core/Trash.h"
#include "core/WindowInfo.h"
#include "platform/WindowSystem.h"

namespace pw {

void TBossMode::Toggle(TIEList& list, platform::WindowSystem& windows, MainWindow& main, Tray& tray) {
    WindowsVisible_ = !WindowsVisible_;
    // Refreshed before the loop, so windows opened since the last listing follow the new state
    // too.
    list.Refresh();
    for (int i = 0; i < list.Count(); ++i)
        windows.showWindow(list.Items(i).Handle, WindowsVisible_ ? ShowCommand::Show : ShowCommand::Hide);
    try {
        if (WindowsVisible_)
            main.restoreFromTray();
        else
            main.hideToTray();
    } catch (...) {
        // Boss mode must go on even when the program's own window cannot follow.
    }
    // Outside the try, so the icon follows the new state even when the main window threw.
    tray.setVisible(WindowsVisible_);
}

TBossKeyActionState BossKeyActionState(bool useBossKey) {
    return {useBossKey, useBossKey ? kBossKeyCaption : kBossKeyCaptionDisabled};
}

Hwnd ForegroundBrowserWindow(platform::WindowSystem& windows, std::string_view ieCheck) {
    const Hwnd w = windows.foregroundWindow();
    if (w == 0 || UpperCase(windows.className(w)) != "IEFRAME") return 0;
    // A window with a known real browser is accepted without looking at its caption.
    if (!windows.realBrowserOf(w).empty()) return w;
    // The whole title: a long one cut short would lose the browser's part that decides.
    std::string caption = windows.windowText(w);
    // "A - B - C" becomes "B - C", then "C"; a caption without " - " is compared whole.
    for (std::size_t p; (p = caption.find(" - ")) != std::string::npos;)
        caption.erase(0, p + 3);
    return SameText(caption, ieCheck) ? w : 0;
}

int SmartKeyKill(TIEList& list, TTrashItems& trash, platform::WindowSystem& windows, const TSettings& settings,
                 TDateTime now) {
    const Hwnd w = ForegroundBrowserWindow(windows, settings.IECheck());
    TWindowInfo* e = w ? list.FindByHandle(w) : nullptr;
    if (!e) return 0;
    trash.Add(e->Handle, e->DisplayCaption(), e->URL, trash_engine::Manual, now, kSmartKeyKillDetail);
    e->Kill(settings.SoundToPlay());
    return 1;
}

int SmartKeyAddToBlacklist(TIEList& list, TBlexLists& lists, platform::WindowSystem& windows, const TSettings& settings,
                           MainWindow& main, AddToListPrompt& prompt) {
    const bool visible = main.isVisible();
    main.setVisible(false);
    int answer = 0;
    try {
        const Hwnd w = ForegroundBrowserWindow(windows, settings.IECheck());
        if (TWindowInfo* e = w ? list.FindByHandle(w) : nullptr) {
            // A copy: the dialog lets other commands run, which may refresh the list.
            const std::string url = e->URL;
            prompt.addToList(*lists.URLBlacklist, url, kAddToBlacklistPrompt, kAddToBlacklistCaption);
            answer = 1;
        }
    } catch (...) {
        // The window's earlier visibility is put back on this path too, before the exception goes
        // on to the caller.
        main.setVisible(visible);
        main.sendToBack();
        throw;
    }
    main.setVisible(visible);
    main.sendToBack();
    return answer;
}

Hwnd SmartKeyUndo(TTrashItems& trash, const TSettings& settings, TDateTime now, TUndoServices& services) {
    if (trash.Count() == 0) return 0;
    // A copy: the restore lets other commands run, which may change the trash list.
    const TTrashItem item = trash.Items(trash.Count() - 1);
    // The times count days, so the factor gives seconds: a difference of 0.0002 is 17.28 and
    // passes, 0.0003 is 25.92 and is refused.
    if ((now - item.KillTime) * 86400.0 >= kUndoWindowSeconds) return 0;
    services.View.fillTrashView();
    services.View.selectFirstTrashRow();
    TRestoreServices restore{services.Windows, services.System, services.UserDialogs, services.Events, services.Lists};
    return RestoreTrashItem(RestoreCommandLine(settings.IELocation(), item.URL), item, true, restore);
}

} // namespace pw
