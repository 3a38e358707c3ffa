#pragma once
// What the scan tick, boss mode and the smart keys need from the user interface. The main
// window implements these; core tests fake them.

#include "core/Settings.h"
#include "platform/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pw {

class TBLEXItems;
class TWindowInfo;

// Images of the main image list that the tray icon shows.
namespace tray_image {
constexpr int Running = 9;
constexpr int ExclusionSaved = 10;
constexpr int BlacklistKill = 11;
constexpr int KillerOff = 18;
} // namespace tray_image

// The system colour "button face" in the settings' colour encoding: the killer-off view.
inline constexpr TSettingsColour kButtonFaceColour = static_cast<TSettingsColour>(0xFF00000Fu);

// tmrMain. The tick stops it while it runs and starts it again when it ends, however it ends.
class ScanTimer {
  public:
    virtual ~ScanTimer() = default;
    virtual void stop() = 0;
    virtual void start() = 0;
};

class Tray {
  public:
    virtual ~Tray() = default;
    virtual void setImage(int index) = 0;
    virtual void setHint(const std::string& hint) = 0;
    virtual void hideBalloon() = 0;
    // Cycling through a send/receive animation; the tick then leaves the image alone.
    virtual bool isAnimating() = 0;
    virtual void redraw() = 0;
    virtual void setVisible(bool visible) = 0;
};

class MainWindow {
  public:
    virtual ~MainWindow() = default;
    virtual bool isVisible() = 0;
    virtual bool onScreen() = 0; // shown and not minimised
    // The open-windows list really on screen: the window shown, not minimised, that page current.
    virtual bool showsOpenWindows() = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void sendToBack() = 0;
    // May throw; the callers that must ignore errors do so.
    virtual void hideToTray() = 0;
    virtual void restoreFromTray() = 0;
    // The away-messages viewer, shown not modally with the queued notices in arrival order.
    virtual void showAwayMessages(const std::vector<std::string>& entries) = 0;
};

// One row of the open-windows view ("Caption", "URL", "Smart detection").
struct TOpenWindowRow {
    std::string Caption;
    std::string URL;
    std::string Status;
    int StateIcon = 0;
    std::uint8_t Kind = 0;
    Hwnd Handle = 0;
};

enum class TListKind { CaptionBlacklist, URLBlacklist, CaptionExclusion, URLExclusion };

class Views {
  public:
    virtual ~Views() = default;

    // The open-windows view as it stands.
    virtual int openRowCount() = 0;
    virtual TOpenWindowRow openRow(int row) = 0;
    virtual void setOpenRowURL(int row, const std::string& url) = 0;
    virtual void setOpenRowStatus(int row, const std::string& status) = 0;
    // The entry the row's actions and reasons hint use until the next tick.
    virtual void attachOpenRow(int row, TWindowInfo* entry) = 0;
    // Handle of the window of the selected row, 0 when none is selected.
    virtual Hwnd selectedOpenWindow() = 0;
    // Replaces every row within one update; `entries` parallels `rows`. The row whose handle
    // is `select` (if any) becomes selected.
    virtual void rebuildOpenRows(const std::vector<TOpenWindowRow>& rows, const std::vector<TWindowInfo*>& entries,
                                 Hwnd select) = 0;
    virtual void setOpenBackground(TSettingsColour colour) = 0;

    virtual bool isListPageActive(TListKind list) = 0;
    virtual void fillListView(TListKind list) = 0;
    // The page control's change handler: refreshes the active page.
    virtual void pageChanged() = 0;

    virtual void fillTrashView() = 0;
    virtual void selectFirstTrashRow() = 0;
};

// The safe-smart confirmation dialog. It brings the window forward and shows its picture
// (BringSuspectForward, CaptureWindow) and returns the user's answer.
struct TSafeSmartQuestion {
    Hwnd Handle = 0;
    std::string Caption; // display caption
    std::string URL;
    std::string Detail; // the window's detail text with the detection report
};

enum class TSafeSmartDecision { Close, Ignore };

struct TSafeSmartAnswer {
    // Only "Close it!" closes; every other way out of the dialog ignores.
    TSafeSmartDecision Decision = TSafeSmartDecision::Ignore;
    bool SafeSmartEnabled = true; // "Safe smart enabled"
    bool Remember = false;        // "Remember choice"
};

class SafeSmartPrompt {
  public:
    virtual ~SafeSmartPrompt() = default;
    virtual TSafeSmartAnswer ask(const TSafeSmartQuestion& question) = 0;
};

// The add-to-list dialog: offers `text` for `list` with the dialog's prompt and caption.
class AddToListPrompt {
  public:
    virtual ~AddToListPrompt() = default;
    virtual void addToList(TBLEXItems& list, const std::string& text, const std::string& prompt,
                           const std::string& caption) = 0;
};

} // namespace pw
