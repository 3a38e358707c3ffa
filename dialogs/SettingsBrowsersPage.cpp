/*
 * Edits the list of watched browsers in the dialog's copy of the settings and shows beside each
 * one how the running program sees it. Adding, editing and removing each take a private copy of
 * the list, change it and pass it to Store, which writes it back, marks the page modified and
 * builds the table anew. Row numbers double as list positions: Fill makes the rows in list order
 * and sorting is not turned on, so anything that reorders rows would make Edit and Remove hit the
 * wrong browser.
 */
#include "dialogs/SettingsBrowsersPage.h"

#include "core/Settings.h"
#include "dialogs/FormWatchedBrowser.h"
#include "platform/Platform.h"
#include "platform/WindowSystem.h"
#include "ui/QtText.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <optional>

namespace pw::app {

namespace {

// Blanks at the ends of a suffix matter, so the column shows it in quotes.
QString Quoted(const std::string& s) {
    return "\"" + ToQ(s) + "\"";
}

// Position of "Seen through" in the header labels. Fill leaves this cell empty and ShowLinks
// writes it, so the number, the labels and the row texts in Fill must move together.
constexpr int kSeenColumn = 1;

// How the program sees a running browser, as the user would put it.
QString SeenText(std::optional<platform::WindowSystem::BrowserLink> link) {
    using Link = platform::WindowSystem::BrowserLink;
    if (!link) return "not running";
    switch (*link) {
    case Link::Bridge:
        return "bridge: every tab";
    case Link::Accessibility:
        return "accessibility only: windows";
    case Link::Windows:
        return "windows without addresses";
    }
    return {};
}

} // namespace

TSettingsBrowsersPage::TSettingsBrowsersPage(TSettingsWork& work, QWidget* parent)
    : TSettingsPage(work, "tbshtBrowsers", parent) {
    AddHeading("Browsers", "(the browsers Popwarden watches)");
    // The cast is unchecked: the base page must have installed a vertical box layout by now.
    auto* lay = static_cast<QVBoxLayout*>(layout());

    auto* note = new QLabel("Internet Explorer is always watched (see the caption check on the General page). "
                            "Popwarden also watches the windows of these browsers:",
                            this);
    note->setWordWrap(true);
    lay->addWidget(note);

    lstvwBrowsers = new QTreeWidget(this);
    lstvwBrowsers->setObjectName("lstvwBrowsers");
    lstvwBrowsers->setHeaderLabels({"Browser", "Seen through", "Instance", "Class", "Caption suffix", "Command"});
    lstvwBrowsers->setRootIsDecorated(false);
    lstvwBrowsers->setAllColumnsShowFocus(true);
    lstvwBrowsers->setUniformRowHeights(true);
    lstvwBrowsers->header()->setStretchLastSection(true);
    // The command column takes what is left; a long command is cut and shown whole in its tip.
    lstvwBrowsers->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lstvwBrowsers->setTextElideMode(Qt::ElideMiddle);
    note->setBuddy(lstvwBrowsers);
    lay->addWidget(lstvwBrowsers, 1);

    btnAdd = new QPushButton("&New...", this);
    btnAdd->setObjectName("btnAdd");
    btnEdit = new QPushButton("&Edit...", this);
    btnEdit->setObjectName("btnEdit");
    btnRemove = new QPushButton("&Remove", this);
    btnRemove->setObjectName("btnRemove");
    auto* bridge = new QLabel(
        "Through the accessibility bus Popwarden sees a browser's windows, and only the tab each one shows: it "
        "never closes a window that holds other tabs. With Popwarden's browser bridge in the browser it sees every "
        "tab and closes a pop-up tab alone; run \"popwarden --install-browser-bridge\" and load the extension it "
        "names (Help tells how).",
        this);
    bridge->setObjectName("lblBridge");
    bridge->setWordWrap(true);
    lay->addWidget(bridge);

    btnDefault = new QPushButton("Default &browsers", this);
    btnDefault->setObjectName("btnDefaultBrowsers");
    auto* row = new QHBoxLayout;
    for (QPushButton* b : {btnAdd, btnEdit, btnRemove})
        row->addWidget(b);
    row->addStretch(1);
    row->addWidget(btnDefault);
    lay->addLayout(row);

    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnEdit, &QPushButton::clicked, this, [this] { btnEditClick(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { btnRemoveClick(); });
    connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
    connect(lstvwBrowsers, &QTreeWidget::itemActivated, this, [this] { btnEditClick(); });
}

void TSettingsBrowsersPage::Fill() {
    // Without a current row this is -1, which the clamp below turns into the first row.
    const int current = lstvwBrowsers->indexOfTopLevelItem(lstvwBrowsers->currentItem());
    lstvwBrowsers->clear();
    for (const auto& b : Copy().WatchedBrowsers()) {
        auto* item = new QTreeWidgetItem(
            lstvwBrowsers, {ToQ(b.Name), {}, ToQ(b.Instance), ToQ(b.Class), Quoted(b.Suffix), ToQ(b.Command)});
        for (int c = 0; c < item->columnCount(); ++c)
            item->setToolTip(c, item->text(c));
    }
    // Must come before the columns are measured, or the second one would be sized for empty cells.
    ShowLinks();
    for (int c = 0; c < lstvwBrowsers->columnCount() - 1; ++c)
        lstvwBrowsers->resizeColumnToContents(c);
    const int count = lstvwBrowsers->topLevelItemCount();
    // Keeps the selection near its old place when the list gets shorter: with row 4 current and 3
    // rows left, clamp(4, 0, 2) gives 2. An empty table is skipped, because std::clamp does not
    // allow an upper bound of -1 below the lower one.
    if (count > 0) lstvwBrowsers->setCurrentItem(lstvwBrowsers->topLevelItem(std::clamp(current, 0, count - 1)));
}

// Matches rows to links by the name in the first column, so two rows with the same name show the
// same state. Without a host, platform or window system the map stays empty and the rows read as
// not running.
void TSettingsBrowsersPage::ShowLinks() {
    // Asked of the running program: the dialog's copy may name browsers it does not watch yet.
    std::map<std::string, platform::WindowSystem::BrowserLink> links;
    if (work_.Host && work_.Host->Platform && work_.Host->Platform->windows)
        links = work_.Host->Platform->windows->browserLinks();
    for (int i = 0; i < lstvwBrowsers->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = lstvwBrowsers->topLevelItem(i);
        auto it = links.find(FromQ(item->text(0)));
        const QString seen = SeenText(it == links.end() ? std::nullopt : std::optional(it->second));
        // Leaves unchanged cells alone, so that repeated calls from UpdateControls do not touch
        // the table for nothing.
        if (item->text(kSeenColumn) == seen) continue;
        item->setText(kSeenColumn, seen);
        item->setToolTip(kSeenColumn, seen);
    }
}

void TSettingsBrowsersPage::UpdateControls() {
    ShowLinks();
    const bool selected = lstvwBrowsers->currentItem() != nullptr;
    btnEdit->setEnabled(selected);
    btnRemove->setEnabled(selected);
    btnAdd->setEnabled(Copy().WatchedBrowsers().size() < kMaxWatchedBrowsers);
}

// Common end of the four button handlers. The copy has to be written before Fill, because Fill
// reads the rows from it. Fill restores the old row number, then a valid select overrides it; -1
// or a number past the end leaves Fill's choice.
void TSettingsBrowsersPage::Store(std::vector<platform::TWatchedBrowser> browsers, int select) {
    Copy().SetWatchedBrowsers(browsers);
    Modified();
    Fill();
    if (select >= 0 && select < lstvwBrowsers->topLevelItemCount())
        lstvwBrowsers->setCurrentItem(lstvwBrowsers->topLevelItem(select));
    lstvwBrowsers->setFocus();
}

void TSettingsBrowsersPage::btnAddClick() {
    auto browsers = Copy().WatchedBrowsers();
    if (browsers.size() >= kMaxWatchedBrowsers) return;
    TfrmWatchedBrowser dialog({}, true, this);
    if (dialog.exec() != QDialog::Accepted) return;
    browsers.push_back(dialog.Browser());
    const int last = static_cast<int>(browsers.size()) - 1;
    Store(std::move(browsers), last);
}

// Replaces the whole entry at its position, so the order of the list stays. Cancelling the dialog
// leaves the copy as it was.
void TSettingsBrowsersPage::btnEditClick() {
    const int i = lstvwBrowsers->indexOfTopLevelItem(lstvwBrowsers->currentItem());
    auto browsers = Copy().WatchedBrowsers();
    if (i < 0 || i >= static_cast<int>(browsers.size())) return;
    TfrmWatchedBrowser dialog(browsers[static_cast<std::size_t>(i)], false, this);
    if (dialog.exec() != QDialog::Accepted) return;
    browsers[static_cast<std::size_t>(i)] = dialog.Browser();
    Store(std::move(browsers), i);
}

void TSettingsBrowsersPage::btnRemoveClick() {
    const int i = lstvwBrowsers->indexOfTopLevelItem(lstvwBrowsers->currentItem());
    auto browsers = Copy().WatchedBrowsers();
    if (i < 0 || i >= static_cast<int>(browsers.size())) return;
    browsers.erase(browsers.begin() + i);
    // Selects the row that moves up into the gap, or else the new last one: removing row 2 of
    // three leaves two entries, and min(2, 1) is 1. Removing the sole entry gives -1, so nothing
    // is selected.
    const int next = std::min(i, static_cast<int>(browsers.size()) - 1);
    Store(std::move(browsers), next);
}

// Replaces the user's whole list in the copy without asking first.
void TSettingsBrowsersPage::btnDefaultClick() {
    Store(platform::DefaultWatchedBrowsers(), 0);
}

} // namespace pw::app
