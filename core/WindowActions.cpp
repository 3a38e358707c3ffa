/*
 * Carries out the user's commands on listed browser windows: kill the selected ones, close all,
 * raise one. Both ways of closing add a trash entry with the window's handle, caption and address,
 * then call Kill. Closing all runs in phases (refresh, plan, question, second refresh) and carries
 * window handles across the question, to be looked up again in the refreshed list.
 */
#include "core/WindowActions.h"

#include "core/BlexItems.h"
#include "core/IEList.h"
#include "core/ListMatching.h"
#include "core/Ports.h"
#include "core/Trash.h"
#include "core/WindowInfo.h"
#include "platform/WindowSystem.h"

#include <algorithm>

namespace pw {

namespace {

// A null list protects nothing. A match result of 0 is already a hit, hence >= 0.
bool OnExclusionList(const TWindowInfo& w, const TBlexLists& lists) {
    return (lists.CaptionExclusionlist && MatchEnabledListItem(w.DisplayCaption(), *lists.CaptionExclusionlist) >= 0) ||
           (lists.URLExclusionlist && MatchEnabledListItem(w.URL, *lists.URLExclusionlist) >= 0);
}

std::string Windows(int n) {
    return std::to_string(n) + (n == 1 ? " browser window" : " browser windows");
}

std::string CloseAllQuestion(const TCloseAllPlan& plan) {
    const int n = static_cast<int>(plan.ToClose.size());
    // With 3 windows to close and 1 protected, the text starts "Close all 3 browser windows?" and
    // goes on "The 1 browser window on the exclusion lists stays open."
    std::string text = n == 1 ? "Close 1 browser window?" : "Close all " + Windows(n) + "?";
    if (plan.Protected > 0)
        text += "\r\rThe " + Windows(plan.Protected) + " on the exclusion lists" +
                (plan.Protected == 1 ? " stays" : " stay") + " open.";
    return text + "\r\rThe closed windows go to the trash list, from where you can restore them.";
}

} // namespace

void KillWindowsByHand(const std::vector<TWindowInfo*>& selected, TTrashItems& trash, const std::string& soundToPlay,
                       TDateTime now) {
    for (TWindowInfo* w : selected) {
        if (!w) continue;
        trash.Add(w->Handle, w->DisplayCaption(), w->URL, trash_engine::Manual, now, kManualKillDetail);
        w->Kill(soundToPlay);
    }
}

TCloseAllPlan PlanCloseAll(const TIEList& list, const TBlexLists& lists) {
    TCloseAllPlan plan;
    for (int i = 0; i < list.Count(); ++i) {
        const TWindowInfo& w = list.Items(i);
        // A hung window that is not excluded enters neither count, because Kill refuses it.
        if (OnExclusionList(w, lists))
            ++plan.Protected;
        else if (w.URL != kUrlHung)
            plan.ToClose.push_back(w.Handle);
    }
    return plan;
}

int CloseAllWindows(TIEList& list, const TBlexLists& lists, TTrashItems& trash, Dialogs& dialogs,
                    const std::function<TDateTime()>& now) {
    list.Refresh();
    const TCloseAllPlan plan = PlanCloseAll(list, lists);
    if (plan.ToClose.empty()) {
        if (plan.Protected > 0)
            dialogs.messageBox("Every open browser window is on the exclusion lists: none is closed.", "Information",
                               MsgIcon::Information);
        return 0;
    }
    if (dialogs.messageBox(CloseAllQuestion(plan), "Confirmation", MsgIcon::Question, MsgButtons::YesNoDefaultNo) !=
        MsgResult::Yes)
        return 0;
    list.Refresh();
    int closed = 0;
    for (int i = 0; i < list.Count(); ++i) {
        TWindowInfo& w = list.Items(i);
        // A window opened while the question stood is not in the plan and stays open.
        if (std::find(plan.ToClose.begin(), plan.ToClose.end(), w.Handle) == plan.ToClose.end()) continue;
        // A planned window may since have moved to an excluded address or stopped answering, so
        // the plan's tests run again.
        if (OnExclusionList(w, lists) || w.URL == kUrlHung) continue;
        trash.Add(w.Handle, w.DisplayCaption(), w.URL, trash_engine::Manual, now ? now() : 0, kCloseAllDetail);
        w.Kill("");
        ++closed;
    }
    return closed;
}

void ActivateWindow(platform::WindowSystem& windows, Hwnd window) {
    const auto placement = windows.placement(window);
    if (placement && (placement->Flags == 0 || placement->Flags == TWindowPlacement::WPF_RESTORETOMAXIMIZED))
        windows.showWindow(window, ShowCommand::ShowNormal);
    // Also reached without a readable placement: the window is then raised with its show state
    // left alone.
    windows.bringWindowToTop(window);
}

} // namespace pw
