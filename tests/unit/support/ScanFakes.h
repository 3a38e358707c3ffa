/*
 * Most of the fakes save the calls they get in public vectors and counters and answer queries from
 * public fields, so a test sets the fields, runs the code and reads the records. ScanWorld holds
 * the settings, lists and engine on a simulated platform next to the fakes, and hands both groups
 * to one TScanCycle. Hooks such as onShow and duringMessageBox run inside the port call, which
 * lets a test change state halfway through a tick. Members of ScanWorld depend on those declared
 * above them, so their order matters.
 */
#pragma once
// Recording fakes of the user-interface ports that the scan tick, boss mode and the smart
// keys use, and a fixture world with the shared objects on a sim desktop.

#include "TempDir.h"
#include "core/AwayState.h"
#include "core/BlexItems.h"
#include "core/BossAndSmartKeys.h"
#include "core/IEList.h"
#include "core/Ports.h"
#include "core/ScanCycle.h"
#include "core/ScanPorts.h"
#include "core/Settings.h"
#include "core/SmartEngine.h"
#include "core/Trash.h"
#include "platform/sim/SimPlatform.h"

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace pw::test {

// Both calls go into one vector, so a test can check their order as well as their number, as in
// "stop" then "start".
struct FakeTimer : ScanTimer {
    std::vector<std::string> events;
    void stop() override { events.push_back("stop"); }
    void start() override { events.push_back("start"); }
};

struct FakeTray : Tray {
    std::vector<int> images;
    std::vector<std::string> hints;
    int balloonsHidden = 0;
    int redraws = 0;
    bool animating = false;
    bool visible = true;
    void setImage(int index) override { images.push_back(index); }
    void setHint(const std::string& hint) override { hints.push_back(hint); }
    void hideBalloon() override { ++balloonsHidden; }
    bool isAnimating() override { return animating; }
    void redraw() override { ++redraws; }
    void setVisible(bool v) override { visible = v; }
    // The last index set, or -1 before the first setImage; back() on an empty vector would be
    // undefined.
    int image() const { return images.empty() ? -1 : images.back(); }
};

struct FakeMain : MainWindow {
    bool visible = true;
    // Filled by setVisible alone. The two tray calls change `visible` directly and have their own
    // counters, so a test can tell which way the window was hidden or shown.
    std::vector<bool> visibilityChanges;
    int hiddenToTray = 0, restoredFromTray = 0, sentToBack = 0;
    bool trayCallsThrow = false;
    std::vector<std::vector<std::string>> awayViewers;
    bool minimised = false;
    bool openPageOnScreen = true; // the open-windows page current
    bool isVisible() override { return visible; }
    // A minimised window still counts as visible but not as on screen, and showsOpenWindows builds
    // on this answer.
    bool onScreen() override { return visible && !minimised; }
    bool showsOpenWindows() override { return onScreen() && openPageOnScreen; }
    void setVisible(bool v) override {
        visible = v;
        visibilityChanges.push_back(v);
    }
    void sendToBack() override { ++sentToBack; }
    void hideToTray() override {
        ++hiddenToTray;
        visible = false;
        // Thrown after the counter and flag have changed, so a caller that catches the error still
        // finds the window hidden and the call counted.
        if (trayCallsThrow) throw std::runtime_error("tray");
    }
    void restoreFromTray() override {
        ++restoredFromTray;
        visible = true;
        if (trayCallsThrow) throw std::runtime_error("tray");
    }
    void showAwayMessages(const std::vector<std::string>& entries) override { awayViewers.push_back(entries); }
};

// The open-windows view as rows in memory; counts what the tick wrote.
struct FakeViews : Views {
    std::vector<TOpenWindowRow> rows;
    Hwnd selected = 0;
    int rebuilds = 0, urlWrites = 0, statusWrites = 0, attaches = 0, pageChanges = 0;
    int trashFills = 0, trashFirstRowSelects = 0;
    std::vector<TSettingsColour> backgrounds;
    std::optional<TListKind> activeList;
    std::vector<TListKind> listFills;

    int openRowCount() override { return static_cast<int>(rows.size()); }
    // at() throws on a bad row; an index of -1 becomes a huge unsigned number and is caught the
    // same way.
    TOpenWindowRow openRow(int row) override { return rows.at(static_cast<std::size_t>(row)); }
    void setOpenRowURL(int row, const std::string& url) override {
        rows.at(static_cast<std::size_t>(row)).URL = url;
        ++urlWrites;
    }
    void setOpenRowStatus(int row, const std::string& status) override {
        rows.at(static_cast<std::size_t>(row)).Status = status;
        ++statusWrites;
    }
    void attachOpenRow(int, TWindowInfo*) override { ++attaches; }
    Hwnd selectedOpenWindow() override { return selected; }
    void rebuildOpenRows(const std::vector<TOpenWindowRow>& newRows, const std::vector<TWindowInfo*>&,
                         Hwnd select) override {
        rows = newRows;
        ++rebuilds;
        // The selection survives a rebuild only if its handle is among the new rows: with rows 5
        // and 6, asking for 7 leaves 0.
        selected = 0;
        for (const auto& r : rows)
            if (r.Handle == select) selected = select;
    }
    void setOpenBackground(TSettingsColour colour) override { backgrounds.push_back(colour); }
    // While activeList is unset it equals no kind, so no list page counts as active.
    bool isListPageActive(TListKind list) override { return activeList == list; }
    void fillListView(TListKind list) override { listFills.push_back(list); }
    void pageChanged() override { ++pageChanges; }
    void fillTrashView() override { ++trashFills; }
    void selectFirstTrashRow() override { ++trashFirstRowSelects; }
};

struct FakeNotices : Notices {
    struct Notice {
        std::string title, text;
        NoticeIcon icon;
        bool smart;
    };
    std::vector<Notice> shown;
    std::function<void(const Notice&)> onShow;
    void ShowNotice(const std::string& title, const std::string& text, NoticeIcon icon, bool smartKill) override {
        shown.push_back({title, text, icon, smartKill});
        // Runs after the notice is stored, so the hook sees it already in `shown`, and gets a
        // reference to that element which holds only until another notice is added.
        if (onShow) onShow(shown.back());
    }
};

struct FakeDialogs : Dialogs {
    struct Box {
        std::string text, caption;
        MsgIcon icon;
        MsgButtons buttons;
    };
    std::vector<Box> boxes;
    // Used from the front, one per box: with two queued and three boxes shown, the third gets Ok.
    std::deque<MsgResult> answers; // Ok when empty
    std::function<void()> duringMessageBox;
    MsgResult messageBox(const std::string& text, const std::string& caption, MsgIcon icon,
                         MsgButtons buttons) override {
        boxes.push_back({text, caption, icon, buttons});
        // Runs before the answer is picked, so the hook can still queue the reply to this very
        // box.
        if (duringMessageBox) duringMessageBox();
        if (answers.empty()) return MsgResult::Ok;
        MsgResult r = answers.front();
        answers.pop_front();
        return r;
    }
};

struct FakeSafeSmart : SafeSmartPrompt {
    std::vector<TSafeSmartQuestion> questions;
    std::vector<bool> mainVisibleWhenAsked;
    TSafeSmartAnswer answer;
    std::function<void()> duringQuestion;
    // Not owned, and may stay null; visibility is then not recorded and mainVisibleWhenAsked no
    // longer runs parallel to questions.
    MainWindow* main = nullptr;
    TSafeSmartAnswer ask(const TSafeSmartQuestion& q) override {
        questions.push_back(q);
        // Read before duringQuestion, so a hook that shows or hides the window does not alter what
        // is recorded. The answer is read after the hook, which may therefore still change it.
        if (main) mainVisibleWhenAsked.push_back(main->isVisible());
        if (duringQuestion) duringQuestion();
        return answer;
    }
};

struct FakeAddToList : AddToListPrompt {
    struct Offer {
        // Identifies which list was offered, by address; the fake adds nothing to the list itself.
        const TBLEXItems* list;
        std::string text, prompt, caption;
    };
    std::vector<Offer> offers;
    void addToList(TBLEXItems& list, const std::string& text, const std::string& prompt,
                   const std::string& caption) override {
        offers.push_back({&list, text, prompt, caption});
    }
};

struct NoEvents : EventLoop {
    void processMessages() override {}
};

// The shared objects of the main window on a sim desktop, with the fakes bound.
struct ScanWorld {
    ScanWorld() {
        // This container lives outside the world, so entries left by an earlier test would
        // otherwise be seen here.
        RestoredWindows().clear();
        list.SetSmartEngine(&engine);
        safeSmart.main = &main;
        // What the notice side does with a smart-kill notice.
        notices.onShow = [this](const FakeNotices::Notice& n) {
            // The timeout is read when the notice arrives, so a test may change the setting after
            // building the world. With a timeout of 0 the clock is left as it was.
            if (n.smart && settings.SmartHintTimeout() != 0) clock.Start = sys.tickCount();
        };
        // Each tuple joins a pointer to a TBlexLists member with its file name and list name, so
        // one loop body creates all four lists inside the temporary folder.
        for (auto [slot, file, name] : {
                 std::tuple{&TBlexLists::CaptionBlacklist, "BlackCaptions.ini", "CaptionBlacklist"},
                 std::tuple{&TBlexLists::URLBlacklist, "BlackURLs.ini", "URLBlacklist"},
                 std::tuple{&TBlexLists::CaptionExclusionlist, "ExclCaptions.ini", "CaptionExclusionlist"},
                 std::tuple{&TBlexLists::URLExclusionlist, "ExclURLs.ini", "URLExclusionlist"},
             })
            lists.*slot = std::make_unique<TBLEXItems>(dir.file(std::string("settings/") + file), name);
    }
    ~ScanWorld() { RestoredWindows().clear(); }

    Hwnd AddIE(const std::string& title, const std::string& url) {
        return desk.addIEWindow({.caption = title + " - Microsoft Internet Explorer", .url = url}).frame;
    }

    // A dialog-like pop-up above the top of the screen: 50 + 4 + 50 (about:blank) = 104 points.
    Hwnd AddPopup(const std::string& title, const std::string& url = "about:blank", bool hung = false) {
        return desk
            .addIEWindow({.caption = title + " - Microsoft Internet Explorer",
                          .url = url,
                          .rect = {100, -50, 500, 250},
                          .addressBar = platform::sim::PartState::Hidden,
                          .navigateToolbar = platform::sim::PartState::Hidden,
                          .menuBar = platform::sim::PartState::Hidden,
                          .statusBar = platform::sim::PartState::Hidden,
                          .hung = hung})
            .frame;
    }

    // First, so that it is destroyed last: the members below are built with paths inside this
    // folder.
    TempDir dir;
    std::unique_ptr<platform::Platform> plat = platform::sim::createSimPlatform();
    // This and the next two are references into *plat, so plat has to stay above them and must not
    // be replaced while the world lives.
    platform::sim::SimDesktop& desk = platform::sim::desktopOf(*plat);
    platform::WindowSystem& ws = *plat->windows;
    platform::System& sys = *plat->system;
    TSettings settings{dir.file("settings/Popwarden.ini"), dir.path().string(), *plat->registry};
    TTrashItems trash{ws, sys, &settings};
    TIEList list{ws, sys};
    TSmartEngine engine{dir.file("settings/SmartEngine.ini")};
    TBlexLists lists;
    std::vector<std::string> awayQueue;
    TAwayState away{sys};
    TBossMode boss;
    TSmartNoticeClock clock;

    FakeTimer timer;
    FakeTray tray;
    FakeMain main;
    FakeViews views;
    FakeNotices notices;
    FakeDialogs dialogs;
    FakeSafeSmart safeSmart;
    FakeAddToList addToList;
    NoEvents events;

    // Last, since it is built from the members above, and the order inside each pair of braces has
    // to match the fields being filled. addToList and events are not part of it.
    TScanCycle cycle{{settings, trash, list, engine, lists, awayQueue, away, boss, clock, ws, sys},
                     {timer, tray, main, views, notices, dialogs, safeSmart}};
};

} // namespace pw::test
