/*
 * Builds the four list pages and drives them from one text table, so that a page, its menu entries
 * and its file dialogs are all picked by the same list kind. Each row carries the address of the
 * list item it stands for; filling, sorting, editing and deleting all go from row to item through
 * that address, so the rows must be refilled once items are removed. User actions change the list
 * first and then rebuild the view, with the selection saved as addresses and put back afterwards.
 * A shared flag marks the times when the view is being changed by code, so that checkbox signals
 * are not taken for clicks. The enabled state of the actions is worked out again after each
 * selection or page change.
 */
#include "app/mainwindow/ListPages.h"

#include "ui/ElidedTipDelegate.h"
#include "ui/FileDialogs.h"
#include "ui/Hints.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsColours.h"
#include "ui/PwApplication.h"
#include "ui/QtText.h"
#include "base/Exceptions.h"
#include "core/IEList.h"
#include "core/ListMatching.h"
#include "base/SafeFile.h"
#include "core/Settings.h"
#include "core/SmartEngine.h"
#include "base/TextUtil.h"
#include "dialogs/FormAddToBlex.h"
#include "dialogs/FormMergeReplace.h"
#include "platform/System.h"
#include "system/HelpTopics.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPalette>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace pw::app {

namespace {

// The role under which column 1 of a row holds its item's address as a quintptr. FillListView
// writes it and ItemOfRow reads it, so role and column must be changed in both together.
constexpr int kItemRole = Qt::UserRole + 1;

// What each list is called and offered with.
struct ListText {
    // Object name of the view. BuildActions drops its first five characters to name the pop-up
    // menu, so each name must keep a prefix of that length.
    const char* view;
    const char* pattern; // the first column
    const char* registered;
    // Decides whether FillListView colours the rows by their uploaded state; exclusion lists keep
    // the default colour.
    bool blacklist;
    const char* deleteAction;
    const char* deleteCaption;
    const char* deleteQuestion;
    const char* addAction;
    const char* addCaption;
    const char* addShortcut;
    const char* newAction;
    const char* newCaption;
    const char* addTitle;
    const char* addDescription;
    // Open
    const char* openAction;
    const char* openCaption;
    // Goes to the open dialog as its extension argument, apart from the filter text. The save side
    // has its own extension field, so the two are set independently.
    const char* openExt;
    const char* openTitle;
    const char* openFilter;
    const char* loadError;
    // Save
    const char* saveAction;
    const char* saveCaption;
    const char* saveExt;
    const char* saveTitle;
    const char* saveFilterHead; // filter = head + "(*.EXT)|*.EXT|All files (*.*)|*.*", or the whole filter
    // Set, it makes both SaveFilter and SaveFileName append saveExt; clear, the filter head and
    // the file stem are already whole and are used as they stand.
    bool saveFilterWithExt;
    const char* saveFileStem; // default name = stem (+ EXT)
    const char* saveError;
};

// Indexed by int(TListKind), so the rows must stay in the order of that enumeration. The values
// are matched to the fields of ListText by position: a field added in the middle needs a value at
// the same place in all four rows, or the strings after it shift to the wrong field.
const ListText kLists[] = {
    {"lstvwCapBlack",
     "Caption",
     "Registred",
     true,
     "actnDeleteCapBlack",
     "Delete from blacklist",
     "Are you sure you want to delete these items from the caption blacklist?",
     "actnAddCaptionToBlacklist",
     "Add to caption blacklist...",
     "Ctrl+Shift+C",
     "Action37",
     "Blacklist caption item...",
     "Add to blacklist",
     "Enter the caption that the IE window should match. When matching, it will be closed immediatly. Wildcards are "
     "allowed (see help for more information).",
     "Action41",
     "Caption blacklist",
     "PBC",
     "Select caption blacklist to open...",
     "Popwarden Blacklist Caption files (*.pbc)|*.pbc|All files (*.*)|*.*",
     "Could NOT load the caption blacklist, because some I/O error occurred:\r",
     "Action46",
     "Caption blacklist",
     "PBC",
     "Select file to save caption blacklist to",
     "Popwarden Blacklist Caption files (*.pbc)|*.pbc|All files (*.*)|*.*",
     false,
     "Caption Blacklist.pbc",
     "Could NOT save the caption blacklist, because some I/O error occurred:\r"},
    {"lstvwURLBlack",
     "URL",
     "Registered",
     true,
     "actnDeleteURLBlack",
     "Delete from blacklist",
     "Are you sure you want to delete these items from the URL blacklist?",
     "actnAddURLBlackList",
     "Add to URL blacklist...",
     "Ctrl+Shift+U",
     "Action38",
     "Blacklist url item...",
     "Add to blacklist",
     "Enter the caption that the URL should match. When matching, it will be closed immediatly. Wildcards are "
     "allowed (see help for more information).",
     "Action42",
     "URL Blacklist",
     "PBU",
     "Select URL blacklist to open...",
     "Popwarden Blacklist URL files (*.pbu)|*.pbu|All files (*.*)|*.*",
     "Could NOT load the URL blacklist, because some I/O error occurred:\r",
     "Action47",
     "URL Blacklist",
     "PBU",
     "Select file to save URL blacklist to",
     "Popwarden Blacklist URL files ",
     true,
     "URL Blacklist.",
     "Could NOT save the URL blacklist, because some I/O error occurred:\r"},
    {"lstvwCapExclusions",
     "Caption",
     "Registered",
     false,
     "actnDeleteCapExcl",
     "Delete from exclusion list",
     "Are you sure you want to delete these items from the caption exclusion list?",
     "actnAddCaptionExclusion",
     "Add to caption exclusion list...",
     "Ctrl+Alt+C",
     "Action39",
     "Exclusion list caption item...",
     "Add to exclusion list",
     "Enter the caption that the IE window should match. When matching, it will be not be closed, even if the smart "
     "engine detects it as a harmful object. Wildcards are allowed (see help for more information).",
     "Action43",
     "Caption exclusion list",
     "PCE",
     "Select Caption Exclusion list to open...",
     "Popwarden Exclusion list Caption files (*.pce)|*.pce|All files (*.*)|*.*",
     "Could NOT load the caption exclusion list, because some I/O error occurred:\r",
     "Action48",
     "Caption exclusion list",
     "PEC",
     "Select file to save caption exclusion list to",
     "Popwarden Caption Exclusion list files ",
     true,
     "Caption Exclusion List.",
     "Could NOT save the caption exclusion list, because some I/O error occurred:\r"},
    {"lstvwURLExclusions",
     "URL",
     "Registered",
     false,
     "actnDeleteURLExcl",
     "Delete from exclusion list",
     "Are you sure you want to delete these items from the URL exclusion list?",
     "actnAddURLExclusion",
     "Add to URL exclusion list...",
     "Ctrl+Alt+U",
     "Action40",
     "Exclusion url item...",
     "Add to exclusion list",
     "Enter the caption that the URL should match. When matching, it will be not be closed, even if the smart engine "
     "detects it as a harmful object. Wildcards are allowed (see help for more information).",
     "Action44",
     "URL exclusion list",
     "PUE",
     "Select URL Exclusion list to open...",
     "Popwarden Exclusion list URL files (*.pue)|*.pue|All files (*.*)|*.*",
     "Could NOT load the URL exclusion list, because some I/O error occurred:\r",
     "Action49",
     "URL exclusion list",
     "PEU",
     "Select file to save URL exclusion list to",
     "Popwarden URL Exclusion list files ",
     true,
     "URL Exclusion List.",
     "Could NOT save the URL exclusion list, because some I/O error occurred:\r"},
};

// The delete question names what goes: the selected items in row order, at most ten.
std::string DeleteQuestion(const char* question, QTreeWidget* view) {
    // Counting goes on past the limit so that the last line can give the rest: with 12 items
    // selected, ten captions are listed and then "... and 2 more". Rows without an item are
    // neither named nor counted.
    constexpr int kNamed = 10;
    std::string names;
    int count = 0;
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = view->topLevelItem(i);
        const TBlexItem* item = row->isSelected() ? TListPages::ItemOfRow(row) : nullptr;
        if (!item) continue;
        if (++count <= kNamed) names += "\r" + item->Caption();
    }
    if (count > kNamed) names += "\r... and " + std::to_string(count - kNamed) + " more";
    return std::string(question) + "\r" + names;
}

const char* const kPointFilter = "Popwarden Smart Engine files (*.pse)|*.pse|All files (*.*)|*.*";

std::string SaveFilter(const ListText& t) {
    // For the URL blacklist the head "Popwarden Blacklist URL files " and the extension "PBU" give
    // "Popwarden Blacklist URL files (*.PBU)|*.PBU|All files (*.*)|*.*". The head has to end in a
    // space for this to read well.
    if (!t.saveFilterWithExt) return t.saveFilterHead;
    const std::string ext = t.saveExt;
    return std::string(t.saveFilterHead) + "(*." + ext + ")|*." + ext + "|All files (*.*)|*.*";
}

std::string SaveFileName(const ListText& t) {
    // The stem ends in a dot when the extension is added, so "URL Blacklist." becomes "URL
    // Blacklist.PBU", while "Caption Blacklist.pbc" is taken unchanged.
    return t.saveFilterWithExt ? std::string(t.saveFileStem) + t.saveExt : std::string(t.saveFileStem);
}

// A file the loaders would silently take as empty must not replace a list: say why it failed.
void RequireReadable(const std::string& file) {
    // The error_code overload keeps is_directory from throwing on a path it cannot query; such a
    // path goes on to the read test, and a failure there ends in the same EFileError that the
    // callers turn into a message box.
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec) || !ReadFileBytes(file))
        throw EFileError("Cannot open file \"" + file + "\".");
}

} // namespace

// The views come first because BuildActions hangs the delete actions and pop-up menus on them. The
// window must not be null and pages needs entries up to index 4, since BuildView fetches them with
// at(), which throws when one is absent.
TListPages::TListPages(Parts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {
    for (int k = 0; k < 4; ++k)
        BuildView(TListKind(k));
    // This ends in UpdateActions, which already calls the currentPage callback, so that callback
    // must be usable before the constructor has returned.
    BuildActions();
}

TListPages::~TListPages() = default;

// Callers ask for the list each time they need it and don't keep the pointer, because the lists
// are filled in only after this object is built. Null is therefore a normal answer, and each
// caller here tests for it.
TBLEXItems* TListPages::List(TListKind kind) const {
    if (!parts_.lists) return nullptr;
    switch (kind) {
    case TListKind::CaptionBlacklist:
        return parts_.lists->CaptionBlacklist.get();
    case TListKind::URLBlacklist:
        return parts_.lists->URLBlacklist.get();
    case TListKind::CaptionExclusion:
        return parts_.lists->CaptionExclusionlist.get();
    case TListKind::URLExclusion:
        return parts_.lists->URLExclusionlist.get();
    }
    return nullptr;
}

// Appends to views_, and View() indexes that vector by kind, so the constructor has to call this
// once per kind in ascending order.
void TListPages::BuildView(TListKind kind) {
    const ListText& t = kLists[int(kind)];
    QWidget* page = parts_.pages.at(std::size_t(PageOf(kind)));
    auto* view = new QTreeWidget(page);
    view->setObjectName(t.view);
    view->setHeaderLabels({t.pattern, t.registered, "# of detections"});
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setColumnWidth(0, 330);
    view->setColumnWidth(1, 130);
    view->header()->setSectionsClickable(true);
    view->header()->setSortIndicatorShown(true);
    view->header()->setSortIndicator(0, Qt::AscendingOrder);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    view->setItemDelegate(new TElidedTipDelegate(view));
    auto* lay = new QVBoxLayout(page);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->addWidget(view);
    views_.push_back(view);

    // The path by which a click on a checkbox reaches the item: the check state of column 0 is
    // written straight to its enabled flag. The signal also fires for changes made by code, hence
    // the tests on filling_ and the column.
    connect(view, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
        // Checking the boxes while filling must not write back into the items.
        if (filling_ || column != 0 || row->columnCount() < 3) return;
        if (TBlexItem* item = ItemOfRow(row)) item->SetEnabled(row->checkState(0) == Qt::Checked);
    });
    connect(view->header(), &QHeaderView::sectionClicked, this,
            [this, view](int column) { Guarded([&] { ColumnClick(view, column); }); });
    connect(view, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    // The edit action is refreshed first because trigger() does nothing on a disabled action.
    connect(view, &QTreeWidget::itemDoubleClicked, this, [this] {
        UpdateActions();
        actnEdit->trigger();
    });
    // popups_ is still empty when this is connected; it is read only when the signal arrives,
    // after BuildActions has filled it. The position is relative to the viewport, so the viewport
    // does the mapping to the screen.
    connect(view, &QWidget::customContextMenuRequested, this, [this, kind](const QPoint& pos) {
        UpdateActions();
        QTreeWidget* v = View(kind);
        popups_[std::size_t(kind)]->popup(v->viewport()->mapToGlobal(pos));
    });
    // The three other views get the filter that swallows Select all; the caption blacklist is left
    // with Qt's own handling of the key.
    if (kind != TListKind::CaptionBlacklist) view->installEventFilter(this);
}

bool TListPages::eventFilter(QObject* o, QEvent* e) {
    // Select all is a key of the caption blacklist only.
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) &&
        static_cast<QKeyEvent*>(e)->matches(QKeySequence::SelectAll)) {
        // Accepting the ShortcutOverride makes Qt deliver the key as a plain KeyPress instead of
        // looking for a shortcut. That KeyPress then comes through here too, and returning true
        // stops it before the tree widget can select all its rows.
        e->accept();
        return e->type() == QEvent::KeyPress;
    }
    return QObject::eventFilter(o, e);
}

void TListPages::BuildActions() {
    QWidget* w = parts_.window;
    // Adding the action to the window is what makes its shortcut work there without a menu being
    // open. Actions made without this helper are reached through menus or, for Delete, through
    // their own view.
    auto make = [this, w](const char* name, const char* caption) {
        auto* a = new QAction(caption, this);
        a->setObjectName(name);
        w->addAction(a);
        return a;
    };

    for (int k = 0; k < 4; ++k) {
        const ListText& t = kLists[k];
        const auto kind = TListKind(k);
        QAction* add = make(t.addAction, t.addCaption);
        add->setShortcut(QKeySequence(t.addShortcut));
        connect(add, &QAction::triggered, this, [this, kind] {
            Guarded([&] {
                std::string caption, url;
                if (!SelectedOpenWindow(caption, url)) return;
                // Caption lists take the window's caption and the other two its URL.
                // SelectedOpenWindow fetches both, so one handler serves all four kinds.
                const bool byCaption = kind == TListKind::CaptionBlacklist || kind == TListKind::CaptionExclusion;
                if (TBLEXItems* list = List(kind))
                    AddToList(*list, byCaption ? caption : url, kLists[int(kind)].addDescription,
                              kLists[int(kind)].addTitle);
            });
        });
        addActions_.push_back(add);

        QAction* fresh = new QAction(t.newCaption, this);
        fresh->setObjectName(t.newAction);
        connect(fresh, &QAction::triggered, this, [this, kind] {
            Guarded([&] {
                // The same dialog as for an open window, but starting from an empty text; it
                // doesn't depend on any selection.
                if (TBLEXItems* list = List(kind))
                    AddToList(*list, "", kLists[int(kind)].addDescription, kLists[int(kind)].addTitle);
            });
        });
        newActions_.push_back(fresh);

        QAction* del = new QAction(t.deleteCaption, this);
        del->setObjectName(t.deleteAction);
        del->setShortcut(QKeySequence(QKeySequence::Delete));
        // All four delete actions share the Delete key. Limiting each to its own view and that
        // view's children keeps them from being ambiguous, and lets only the focused list react.
        del->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        View(kind)->addAction(del);
        connect(del, &QAction::triggered, this, [this, kind] { Guarded([&] { DeleteSelected(kind); }); });
        deleteActions_.push_back(del);
    }
    actnBringToFront = make("actnBringToFront", "Bring to front");
    actnBringToFront->setShortcut(QKeySequence("Ctrl+F"));
    actnSmartReasons = make("actnSmartReasons", "Smart detection reasons...");
    // One edit action is shared by the four pop-up menus. It carries no kind, so actnEditExecute
    // works out the list from the current page.
    actnEdit = new QAction("Edit...", this);
    actnEdit->setObjectName("actnEdit");
    connect(actnEdit, &QAction::triggered, this, [this] { Guarded([this] { actnEditExecute(); }); });

    for (int k = 0; k < 4; ++k) {
        auto* popup = new QMenu(View(TListKind(k)));
        // Skips the five characters "lstvw", so "lstvwCapBlack" gives the menu name "pmnCapBlack".
        popup->setObjectName(QString("pmn%1").arg(kLists[k].view + 5));
        popup->addAction(actnEdit);
        popup->setDefaultAction(actnEdit);
        popup->addAction(deleteActions_[std::size_t(k)]);
        popups_.push_back(popup);
    }
    pmnOpenWindows = new QMenu(w);
    pmnOpenWindows->setObjectName("pmnOpenWindows");
    pmnOpenWindows->addAction(actnBringToFront);
    pmnOpenWindows->addAction(actnSmartReasons);
    pmnOpenWindows->addSeparator();
    for (QAction* a : addActions_)
        pmnOpenWindows->addAction(a);

    // File menu: New, Open, Save.
    mntmNew = new QMenu("New", w);
    mntmNew->setObjectName("mntmNew");
    for (QAction* a : newActions_)
        mntmNew->addAction(a);
    mntmOpen = new QMenu("Open", w);
    mntmOpen->setObjectName("mntmOpen");
    QAction* openPoints = new QAction("Smart engine point list", this);
    openPoints->setObjectName("Action45");
    connect(openPoints, &QAction::triggered, this, [this] { OpenPointList(); });
    mntmOpen->addAction(openPoints);
    mntmSave = new QMenu("Save", w);
    mntmSave->setObjectName("mntmSave");
    for (int k = 0; k < 4; ++k) {
        const auto kind = TListKind(k);
        QAction* open = new QAction(kLists[k].openCaption, this);
        open->setObjectName(kLists[k].openAction);
        connect(open, &QAction::triggered, this, [this, kind] { OpenList(kind); });
        mntmOpen->addAction(open);
        QAction* save = new QAction(kLists[k].saveCaption, this);
        save->setObjectName(kLists[k].saveAction);
        connect(save, &QAction::triggered, this, [this, kind] { SaveList(kind); });
        mntmSave->addAction(save);
    }
    QAction* savePoints = new QAction("Smart engine point list", this);
    savePoints->setObjectName("Action50");
    connect(savePoints, &QAction::triggered, this, [this] { SavePointList(); });
    mntmSave->addAction(savePoints);
    // Has to come last: UpdateActions uses actnEdit, the open-window actions and all four delete
    // actions without testing them for null.
    UpdateActions();
}

// A row with no address stored reads as 0 and so gives null. The address is the one FillListView
// took, so the result may be dereferenced only while that item is still in its list.
TBlexItem* TListPages::ItemOfRow(const QTreeWidgetItem* row) {
    if (!row || row->columnCount() < 2) return nullptr;
    return reinterpret_cast<TBlexItem*>(row->data(1, kItemRole).value<quintptr>());
}

// Only addresses are gathered and no item is touched, which lets this run on rows whose items have
// just been deleted, as happens when DeleteSelected refills the view. A row without an item adds a
// 0, which RestoreSelection passes over.
TMarks TListPages::SaveSelection(QTreeWidget* view) {
    TMarks marks;
    for (int i = 0; i < view->topLevelItemCount(); ++i)
        if (view->topLevelItem(i)->isSelected())
            marks.push_back(reinterpret_cast<std::uintptr_t>(ItemOfRow(view->topLevelItem(i))));
    return marks;
}

// Adds to the selection and clears nothing, so a caller whose view may still have rows selected
// must clear them first, as ColumnClick does. Marks are compared and not dereferenced; one that
// fits no row is ignored.
void TListPages::RestoreSelection(QTreeWidget* view, const TMarks& marks) {
    QTreeWidgetItem* first = nullptr;
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = view->topLevelItem(i);
        const auto item = reinterpret_cast<std::uintptr_t>(ItemOfRow(row));
        if (!item || std::find(marks.begin(), marks.end(), item) == marks.end()) continue;
        row->setSelected(true);
        if (!first) first = row;
    }
    // The keyboard goes on from the selection, not from the row the item left.
    if (first) view->setCurrentItem(first, 0, QItemSelectionModel::NoUpdate);
}

void TListPages::FillListView(TListKind kind) {
    QTreeWidget* view = View(kind);
    TBLEXItems* list = List(kind);
    filling_ = true;
    view->setUpdatesEnabled(false);
    const TMarks marks = SaveSelection(view);
    // Its destructor does the closing steps on every way out, including the early return for a
    // null list and an exception. The order counts: sorting takes rows out and would lose a
    // selection restored earlier, and filling_ falls last so that no step before it writes to the
    // items. marks is declared earlier and so outlives the reference held here.
    struct Finally {
        TListPages* self;
        QTreeWidget* view;
        const TMarks& marks;
        ~Finally() {
            self->SortView(view);
            RestoreSelection(view, marks);
            view->setUpdatesEnabled(true);
            self->filling_ = false;
        }
    } finally{this, view, marks};
    view->clear();
    if (!list) return;
    // On the blacklists, uploaded items get the normal colour and the others the special one.
    // Without settings the rows keep the view's default colour.
    const bool blacklist = kLists[int(kind)].blacklist;
    const TSettings* settings = parts_.settings ? parts_.settings() : nullptr;
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < list->Count(); ++i) {
        TBlexItem& item = list->Items(i);
        auto* row = new QTreeWidgetItem(
            {ToQ(item.Caption()), ToQ(FormatListTime(item.Registered())), QString::number(item.Detections())});
        // The row keeps a bare address and doesn't own the item. Any operation that removes or
        // replaces items has to refill the view before a row is used to reach its item again.
        row->setData(1, kItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(&item)));
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, item.Enabled() ? Qt::Checked : Qt::Unchecked);
        if (blacklist && settings) {
            const QColor c =
                ToQColor(item.Uploaded() ? settings->ListForegroundNormal() : settings->ListForegroundSpecial(),
                               view->palette());
            for (int col = 0; col < 3; ++col)
                row->setForeground(col, c);
        }
        rows.push_back(row);
    }
    // The rows are handed over in one go, in list order; the sort order is applied afterwards by
    // the Finally object.
    view->addTopLevelItems(rows);
}

// Takes all rows out, sorts the pointers and puts them back, so the row objects keep their data
// and check state but lose their selection. Callers that need the selection save it before and
// restore it after. The sort is stable: items that compare equal keep the order they had on
// screen.
void TListPages::SortView(QTreeWidget* view) {
    const int column = sort_.Column(view);
    std::vector<QTreeWidgetItem*> rows;
    rows.reserve(std::size_t(view->topLevelItemCount()));
    // FillListView calls this with the flag already set. Putting back the former value instead of
    // false keeps the flag up for the rest of that refill.
    const bool wasFilling = filling_;
    filling_ = true;
    while (view->topLevelItemCount() > 0)
        rows.push_back(view->takeTopLevelItem(0));
    std::stable_sort(rows.begin(), rows.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        const TBlexItem* ia = ItemOfRow(a);
        const TBlexItem* ib = ItemOfRow(b);
        if (!ia || !ib) return false;
        return sort_.Before(CompareBlexItems(*ia, *ib, column));
    });
    QList<QTreeWidgetItem*> sorted(rows.begin(), rows.end());
    view->addTopLevelItems(sorted);
    view->header()->setSortIndicator(column, sort_.Descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    filling_ = wasFilling;
}

// The new sort state must be recorded before SortView reads it. The marks are taken while the rows
// are still selected, and the selection is cleared before they are restored because the view may
// select a row of its own while rows are being taken out.
void TListPages::ColumnClick(QTreeWidget* view, int column) {
    sort_.ColumnClick(view, column);
    const TMarks marks = SaveSelection(view);
    SortView(view);
    view->clearSelection();
    RestoreSelection(view, marks);
}

// The other pages have no list to fill, but the actions still need refreshing, since leaving a
// list page must disable its edit and delete actions.
void TListPages::PageChanged(int page) {
    if (IsListPage(page)) FillListView(KindOfPage(page));
    UpdateActions();
}

QAbstractItemView* TListPages::OpenView() {
    // The open-windows view belongs to another part and comes later; once found, its changes
    // are followed.
    if (!openView_) {
        // The QPointer turns null if the view is destroyed, so a later call searches the window
        // again. The connection is made only in the call that finds the view and binds to its
        // current selection model, so the view needs its model before it is first looked up here.
        openView_ = parts_.window->findChild<QAbstractItemView*>("lstvwOpen");
        if (openView_ && openView_->selectionModel())
            connect(openView_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                    [this] { UpdateActions(); });
    }
    return openView_;
}

// Reads columns 0 and 1 of the first entry Qt reports among the selected rows. On false, caption
// and url are left as they were, so callers must look at the result first.
bool TListPages::SelectedOpenWindow(std::string& caption, std::string& url) {
    QAbstractItemView* open = OpenView();
    if (!open || !open->model() || !open->selectionModel()) return false;
    const QModelIndexList rows = open->selectionModel()->selectedRows();
    if (rows.isEmpty()) return false;
    const QModelIndex first = rows.front();
    caption = FromQ(open->model()->index(first.row(), 0, first.parent()).data().toString());
    url = FromQ(open->model()->index(first.row(), 1, first.parent()).data().toString());
    return true;
}

void TListPages::UpdateActions() {
    const int page = parts_.currentPage ? parts_.currentPage() : -1;
    std::string caption, url;
    // The page test comes first and short-circuits, so the open-windows view is looked up only
    // while page 0 is active. With no currentPage callback the page is -1 and all the actions
    // below end up disabled.
    const bool openSelected = page == 0 && SelectedOpenWindow(caption, url);
    for (QAction* a : addActions_)
        a->setEnabled(openSelected);
    actnBringToFront->setEnabled(openSelected);
    actnSmartReasons->setEnabled(openSelected);
    for (int k = 0; k < 4; ++k) {
        const bool active = page == PageOf(TListKind(k));
        const bool selected = active && !View(TListKind(k))->selectedItems().isEmpty();
        deleteActions_[std::size_t(k)]->setEnabled(selected);
        // Only the active page may set the shared edit action; otherwise a later pass would
        // overwrite its state. On page 2 the pass for k = 1 sets it and the other three leave it
        // alone. Pages without a list are dealt with after the loop.
        if (active) actnEdit->setEnabled(selected);
    }
    if (!IsListPage(page)) actnEdit->setEnabled(false);
}

void TListPages::ShowHelp() {
    if (parts_.showHelp) parts_.showHelp(help::kBlexSyntax);
}

// The AddToListPrompt entry point, differing from AddToList only in its first letter. Its prompt
// is passed on as the description and its caption as the dialog title.
void TListPages::addToList(TBLEXItems& list, const std::string& text, const std::string& prompt,
                           const std::string& caption) {
    AddToList(list, text, prompt, caption);
}

// An entry has three outcomes: an enabled twin is only reported, a disabled one may be switched
// on, and otherwise a new item is added. In all three the open windows are marked as changed. A
// cancelled dialog skips this, yet the page refresh at the end still runs.
void TListPages::AddToList(TBLEXItems& list, const std::string& text, const std::string& description,
                           const std::string& title) {
    const std::optional<std::string> entered =
        TfrmAddToBlex::Ask(parts_.window, title, description, text, [this] { Guarded([this] { ShowHelp(); }); });
    if (entered) {
        int found = -1;
        // Compares the pattern text exactly, without applying wildcards, and stops at the first
        // match. Editing an item uses MatchListItem for its check instead.
        for (int i = 0; i < list.Count() && found < 0; ++i)
            if (list.Items(i).Caption() == *entered) found = i;
        if (found >= 0 && list.Items(found).Enabled()) {
            MessageBoxes::Show("The list already contains an enabled item matching the entered item...", "Information",
                               MsgIcon::Information);
        } else if (found >= 0) {
            if (MessageBoxes::Show("The list already contains an item matching the entered item. However, it's not "
                                   "enabled.\rWould you like to enable this item?",
                                   "Confirmation", MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes)
                list.Items(found).SetEnabled(true);
        } else {
            // Without a system object the time passed on is 0.
            const TDateTime now = parts_.system ? parts_.system->now() : 0;
            list.Add(*entered, 0, now, true, false);
        }
        // No window stays unchanged, so the next tick judges every open window against the lists again.
        if (TIEList* windows = parts_.ieList ? parts_.ieList() : nullptr)
            for (int i = 0; i < windows->Count(); ++i)
                windows->Items(i).Caption += " ";
    }
    // With the window hidden no refresh is done here; PageChanged fills a list page afresh when it
    // is next called for it.
    if (parts_.window->isVisible() && parts_.refreshCurrentPage) parts_.refreshCurrentPage();
}

void TListPages::actnEditExecute() {
    const int page = parts_.currentPage ? parts_.currentPage() : -1;
    if (!IsListPage(page)) return;
    const TListKind kind = KindOfPage(page);
    QTreeWidget* view = View(kind);
    TBLEXItems* list = List(kind);
    TBlexItem* item = nullptr;
    // With several rows selected only the topmost is edited, and the rest stay as they are.
    for (int i = 0; i < view->topLevelItemCount() && !item; ++i)
        if (view->topLevelItem(i)->isSelected()) item = ItemOfRow(view->topLevelItem(i));
    if (!item || !list) return;
    // Has to be a copy: the item's caption is blanked below, and this text is what restores it
    // when the edit is refused.
    const std::string old = item->Caption();
    const std::optional<std::string> entered = TfrmAddToBlex::Ask(
        parts_.window, "Edit item",
        "Edit the selected item to what you want. Wildcards are allowed (see help for more information).", old,
        [this] { Guarded([this] { ShowHelp(); }); });
    if (entered && !SameText(*entered, old)) {
        // The item's own pattern must not count as the other item that already matches.
        item->SetCaption("");
        if (MatchListItem(*entered, *list, false) >= 0) {
            item->SetCaption(old);
            MessageBoxes::Show("This item already exists on your list. Editing cancelled!", "Warning",
                               MsgIcon::Warning);
        } else {
            item->SetCaption(*entered);
            // Clearing the flag also puts a blacklist row back into the special colour at the next
            // refill.
            item->SetUploaded(false);
            if (!item->Enabled() &&
                MessageBoxes::Show("The item you just edited is not enabled. Would you like to enable it now?",
                                   "Confirmation", MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes)
                item->SetEnabled(true);
        }
    }
    if (parts_.window->isVisible() && parts_.refreshCurrentPage) parts_.refreshCurrentPage();
    // The re-sort may have taken the item far from where it was.
    for (QTreeWidgetItem* row : view->selectedItems())
        if (ItemOfRow(row) == item) view->scrollToItem(row);
}

// Asks first, with No as the default button, then removes the items from the list while the view
// stays unchanged, so the row numbers of the outer loop remain valid. Save comes only after all
// the deletions, so the list is written once.
void TListPages::DeleteSelected(TListKind kind) {
    QTreeWidget* view = View(kind);
    TBLEXItems* list = List(kind);
    if (!list || view->selectedItems().isEmpty()) return;
    if (MessageBoxes::Show(DeleteQuestion(kLists[int(kind)].deleteQuestion, view), "Confirmation", MsgIcon::Question,
                           MsgButtons::YesNoDefaultNo) != MsgResult::Yes)
        return;
    // Rows are found by their item: a caption's display text need not give its bytes back.
    for (int i = 0; i < view->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = view->topLevelItem(i);
        if (!row->isSelected()) continue;
        const TBlexItem* item = ItemOfRow(row);
        // The view is sorted, so a row number is not a list index and the item is searched for by
        // address. The loop must stop after Delete, because the later indexes have shifted and the
        // item is gone.
        for (int index = 0; index < list->Count(); ++index) {
            if (&list->Items(index) != item) continue;
            list->Delete(index);
            break;
        }
    }
    // The deleted items' rows still hold their old addresses until this refill drops them, so
    // nothing that dereferences a row's item may come in between.
    FillListView(kind);
    list->Save();
}

void TListPages::OpenList(TListKind kind) {
    const ListText& t = kLists[int(kind)];
    TBLEXItems* list = List(kind);
    if (!list) return;
    const std::optional<std::string> file = FileDialogs::Open(parts_.window, t.openTitle, t.openFilter, t.openExt);
    if (!file) return;
    // Asked only once a file has been chosen. Cancel at either step returns before the list is
    // touched.
    const TMergeReplace choice = AskMergeOrReplace(parts_.window);
    if (choice == TMergeReplace::Cancel) return;
    try {
        // Must come before LoadFrom, which would take an unreadable file as an empty list and, on
        // Replace, wipe the present one. The throw goes to the handler below with the list still
        // unchanged.
        RequireReadable(*file);
        list->LoadFrom(*file, choice == TMergeReplace::Merge);
        // Refilled directly, whichever page is showing, because loading may have replaced the
        // items that the rows point to.
        FillListView(kind);
        list->Save();
    } catch (const std::exception& e) {
        MessageBoxes::Show(std::string(t.loadError) + e.what(), "Error", MsgIcon::Error);
    }
}

void TListPages::SaveList(TListKind kind) {
    const ListText& t = kLists[int(kind)];
    TBLEXItems* list = List(kind);
    if (!list) return;
    const std::optional<std::string> file =
        FileDialogs::Save(parts_.window, t.saveTitle, SaveFilter(t), t.saveExt, parts_.exportFolder + SaveFileName(t));
    if (!file) return;
    try {
        list->SaveAs(*file);
    } catch (const std::exception& e) {
        MessageBoxes::Show(std::string(t.saveError) + e.what(), "Error", MsgIcon::Error);
    }
}

// Unlike OpenList this asks no merge-or-replace question and has no view to refill. The engine
// comes from a callback that may give null, and then nothing happens, not even a dialog.
void TListPages::OpenPointList() {
    TSmartEngine* engine = parts_.smartEngine ? parts_.smartEngine() : nullptr;
    if (!engine) return;
    const std::optional<std::string> file =
        FileDialogs::Open(parts_.window, "Select smart engine point list to open...", kPointFilter, "PSE");
    if (!file) return;
    try {
        // The same check as for the lists, so that a directory or an unreadable file ends in the
        // error message and never reaches the engine or its Save.
        RequireReadable(*file);
        engine->LoadFrom(*file);
        engine->Save();
    } catch (const std::exception& e) {
        MessageBoxes::Show(
            std::string("Could NOT load the smart engine point list file, because some I/O error occurred:\r") +
                e.what(),
            "Error", MsgIcon::Error);
    }
}

void TListPages::SavePointList() {
    TSmartEngine* engine = parts_.smartEngine ? parts_.smartEngine() : nullptr;
    if (!engine) return;
    const std::optional<std::string> file =
        FileDialogs::Save(parts_.window, "Select file to save smart engine point list to...", kPointFilter, "PSE",
                          parts_.exportFolder + "Smart engine point list.pse");
    if (!file) return;
    try {
        // Writes to the chosen file only; a failure is shown to the user and goes no further.
        engine->SaveAs(*file);
    } catch (const std::exception& e) {
        MessageBoxes::Show(
            std::string("Could NOT save the smart engine point list, because some I/O error occurred:\r") + e.what(),
            "Error", MsgIcon::Error);
    }
}

} // namespace pw::app
