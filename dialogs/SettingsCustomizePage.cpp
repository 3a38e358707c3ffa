/*
 * Edits the two scored lists of the dialog's engine copy through a single table, where the combo
 * box picks the list. FillList makes rows from the chosen list; add, edit and remove work on the
 * rows and then call Rebuild, which empties that list and writes the rows back in the order shown.
 * A sort moves rows without touching the list, so its order reaches the engine with the next
 * Rebuild. The sort column and direction are kept outside the page object and are shared by every
 * page built during the run.
 */
#include "dialogs/SettingsCustomizePage.h"

#include "base/TextUtil.h"
#include "core/SmartEngine.h"
#include "dialogs/FormAddSEP.h"
#include "ui/GridItemDelegate.h"
#include "ui/Hints.h"
#include "ui/MessageBoxes.h"
#include "ui/QtText.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace pw::app {

namespace {

// These texts also carry the flag: Rebuild and the edit handler tell whole word from partial by
// comparing the Type cell with kWholeWord, and a cell with any other text counts as partial.
const char* const kWholeWord = "Whole word";
const char* const kPartialWord = "Partial word";

int sortColumn = 0;
bool sortDescending = false;
bool sortedOnce = false; // the user has sorted in this run

int PointsOf(const QTreeWidgetItem* row) {
    return StrToIntDef(FromQ(row->text(1)), 0);
}

QTreeWidgetItem* MakeRow(const TSmartPointEntry& e) {
    auto* row = new QTreeWidgetItem;
    row->setText(0, ToQ(e.Value));
    row->setText(1, QString::number(e.Points));
    row->setText(2, e.WholeWord ? kWholeWord : kPartialWord);
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

} // namespace

int TSettingsCustomizePage::SortColumn() {
    return sortColumn;
}
bool TSettingsCustomizePage::SortDescending() {
    return sortDescending;
}

TSettingsCustomizePage::TSettingsCustomizePage(TSettingsWork& work, QWidget* parent)
    : TSettingsPage(work, "tbshtCustomize", parent) {
    AddHeading("Customize", "(you can use this page to customize the smart engine)");
    auto* lay = static_cast<QVBoxLayout*>(layout());

    cmbxSmartSection = new QComboBox(this);
    cmbxSmartSection->setObjectName("cmbxSmartSection");
    // The order matters: Chosen takes index 1 as the URL list and anything else as the caption
    // list.
    cmbxSmartSection->addItems({"Captions", "URLs"});

    lstvwSEPItems = new QTreeWidget(this);
    lstvwSEPItems->setObjectName("lstvwSEPItems");
    lstvwSEPItems->setRootIsDecorated(false);
    lstvwSEPItems->setUniformRowHeights(true);
    lstvwSEPItems->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lstvwSEPItems->setSelectionBehavior(QAbstractItemView::SelectRows);
    lstvwSEPItems->setHeaderLabels({"Value", "Points", "Type"});
    lstvwSEPItems->setColumnWidth(0, 235);
    lstvwSEPItems->setColumnWidth(1, 60);
    lstvwSEPItems->setColumnWidth(2, 90);
    // Grid lines from the delegate: an item style sheet would hide the selection.
    lstvwSEPItems->setItemDelegate(new TGridItemDelegate(lstvwSEPItems));
    lstvwSEPItems->header()->setSectionsClickable(true);
    lstvwSEPItems->header()->setSortIndicatorShown(sortedOnce);

    // Takes the pointer by reference so that it can set the member itself. The action is added to
    // the page with a context that covers its children, so the shortcut works while the focus is
    // inside the page and not elsewhere in the dialog.
    auto makeAction = [this](QAction*& a, const char* name, const char* caption, const char* hint) {
        a = new QAction(caption, this);
        a->setObjectName(name);
        SetHint(a, hint);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    };
    makeAction(actnAddToSmart, "actnAddToSmart", "Add", "Add|Click here to add a value to the smart engine...");
    makeAction(actnRemoveFromSmart, "actnRemoveFromSmart", "Remove",
               "Remove|Click here to add a value to the smart engine...");
    actnRemoveFromSmart->setShortcut(QKeySequence("Ctrl+Del"));
    makeAction(actnEditSmart, "actnEditSmart", "Edit", "Edit|Click here to be able to customize the grid!");
    actnEditSmart->setShortcut(QKeySequence("Ctrl+E"));

    auto makeButton = [this](const char* name, QAction* a) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        // The button takes its caption and enabled state from the action, so UpdateControls need
        // only switch the actions.
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumWidth(70);
        return b;
    };
    auto* row = new QHBoxLayout;
    row->addWidget(cmbxSmartSection);
    row->addStretch(1);
    row->addWidget(makeButton("spdbtnAdd", actnAddToSmart));
    row->addWidget(makeButton("spdbtnEdit", actnEditSmart));
    row->addWidget(makeButton("SpeedButton1", actnRemoveFromSmart));
    lay->addLayout(row);
    lay->addWidget(lstvwSEPItems, 1);

    // Connected after the items were added: the first item moves the index from -1 to 0, which
    // would otherwise call FillList during construction.
    connect(cmbxSmartSection, &QComboBox::currentIndexChanged, this, [this] { FillList(); });
    connect(actnAddToSmart, &QAction::triggered, this, [this] { actnAddToSmartExecute(); });
    connect(actnEditSmart, &QAction::triggered, this, [this] {
        if (actnEditSmart->isEnabled()) actnEditSmartExecute();
    });
    connect(actnRemoveFromSmart, &QAction::triggered, this, [this] {
        if (actnRemoveFromSmart->isEnabled()) actnRemoveFromSmartExecute();
    });
    connect(lstvwSEPItems, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (lstvwSEPItems->selectedItems().size() == 1) actnEditSmartExecute();
    });
    connect(lstvwSEPItems, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateControls(); });
    // Qt's own sorting stays off. Rows move only when SortBy or FillList sorts them, so an added
    // row stays at the bottom, and an edited one in its place, until then.
    connect(lstvwSEPItems->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortBy(c); });
}

TSmartChecks& TSettingsCustomizePage::Chosen() const {
    return cmbxSmartSection->currentIndex() == 1 ? work_.Engine->URLChecks() : work_.Engine->CaptionChecks();
}

// The index signal fires on a real change only. Setting 0 while 0 is current would refill nothing,
// hence the direct call; doing both would fill the table twice.
void TSettingsCustomizePage::Fill() {
    if (cmbxSmartSection->currentIndex() != 0)
        cmbxSmartSection->setCurrentIndex(0); // refills
    else
        FillList();
}

void TSettingsCustomizePage::FillList() {
    // Painting is held back until the rows are in and sorted, so the half-built table is not seen.
    // Updates must be switched on again below, or the table would stay frozen.
    lstvwSEPItems->setUpdatesEnabled(false);
    lstvwSEPItems->clear();
    const TSmartChecks& list = Chosen();
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < list.Count(); ++i) {
        const TSmartCheck& c = list.Items(i);
        rows.append(MakeRow({c.Value, c.Points, c.WholeWord}));
    }
    lstvwSEPItems->addTopLevelItems(rows);
    if (sortedOnce) ApplySort();
    lstvwSEPItems->setUpdatesEnabled(true);
    // Clearing the tree drops the selection without a selection signal, so the actions are updated
    // by hand.
    UpdateControls();
}

// Writes into the list that Chosen names now. That is the list the rows came from, because
// changing the combo box refills the table at once.
void TSettingsCustomizePage::Rebuild() {
    TSmartChecks& list = Chosen();
    list.Clear();
    for (int i = 0; i < lstvwSEPItems->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* row = lstvwSEPItems->topLevelItem(i);
        list.AddCopy({FromQ(row->text(0)), PointsOf(row), row->text(2) == kWholeWord});
    }
}

void TSettingsCustomizePage::UpdateControls() {
    const auto selected = lstvwSEPItems->selectedItems().size();
    actnEditSmart->setEnabled(selected == 1);
    actnRemoveFromSmart->setEnabled(selected >= 1);
}

// Returns the first row whose value matches by SameText, or null. The except row is passed over,
// so an entry can keep its own value while its points or type change.
QTreeWidgetItem* TSettingsCustomizePage::FindRow(const std::string& value, const QTreeWidgetItem* except) const {
    for (int i = 0; i < lstvwSEPItems->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lstvwSEPItems->topLevelItem(i);
        if (row != except && SameText(FromQ(row->text(0)), value)) return row;
    }
    return nullptr;
}

void TSettingsCustomizePage::ShowHelp(const std::string& topic) const {
    if (work_.Host->ShowHelp) work_.Host->ShowHelp(topic);
}

void TSettingsCustomizePage::actnAddToSmartExecute() {
    auto entry = TfrmAddSEP::Execute(window(), kAddSEPCaption, {"", TfrmAddSEP::kMinPoints, true},
                                     [this](const std::string& t) { ShowHelp(t); });
    if (!entry) return;
    if (QTreeWidgetItem* existing = FindRow(Trim(entry->Value), nullptr)) {
        MessageBoxes::Show("This item already exists! Addition cancelled!", "Information", MsgIcon::Information);
        lstvwSEPItems->clearSelection();
        existing->setSelected(true);
        lstvwSEPItems->scrollToItem(existing);
        return;
    }
    lstvwSEPItems->addTopLevelItem(MakeRow(*entry));
    Rebuild();
    Modified();
}

void TSettingsCustomizePage::actnEditSmartExecute() {
    const auto selected = lstvwSEPItems->selectedItems();
    if (selected.size() != 1) return;
    QTreeWidgetItem* row = selected.front();
    const TSmartPointEntry initial{FromQ(row->text(0)), PointsOf(row), row->text(2) == kWholeWord};
    auto entry = TfrmAddSEP::Execute(window(), kEditSEPCaption, initial, [this](const std::string& t) { ShowHelp(t); });
    if (!entry) return;
    const QString old = row->text(0);
    row->setText(0, "");
    if (QTreeWidgetItem* existing = FindRow(Trim(entry->Value), row)) {
        MessageBoxes::Show("This item already exists! Editing cancelled!", "Information", MsgIcon::Information);
        row->setText(0, old);
        // Both rows end up selected to show the clash, which also turns Edit off, as
        // UpdateControls asks for exactly one.
        existing->setSelected(true);
        row->setSelected(true);
        return;
    }
    row->setText(0, ToQ(entry->Value));
    row->setText(1, QString::number(entry->Points));
    row->setText(2, entry->WholeWord ? kWholeWord : kPartialWord);
    Rebuild();
    Modified();
}

void TSettingsCustomizePage::actnRemoveFromSmartExecute() {
    const auto selected = lstvwSEPItems->selectedItems();
    if (selected.isEmpty()) return;
    const std::string question =
        selected.size() == 1 ? std::string("Are you sure you want to delete this item?")
                             : "Are you sure you want to delete these " + std::to_string(selected.size()) + " items?";
    // Deleting an item also takes it out of the tree. The pointers were fetched beforehand, so the
    // list does not shrink during the loop.
    if (MessageBoxes::Show(question, "Confirmation", MsgIcon::Question, MsgButtons::YesNo) == MsgResult::Yes)
        qDeleteAll(selected);
    Modified();
    Rebuild();
    UpdateControls();
}

// A run starts with column 0 ascending as the current sort, so a first click on Value turns to
// descending, while a first click on Points starts ascending.
void TSettingsCustomizePage::SortBy(int column) {
    if (column == sortColumn)
        sortDescending = !sortDescending;
    else {
        sortColumn = column;
        sortDescending = false;
    }
    sortedOnce = true;
    ApplySort();
}

void TSettingsCustomizePage::ApplySort() {
    lstvwSEPItems->header()->setSortIndicatorShown(true);
    lstvwSEPItems->header()->setSortIndicator(sortColumn, sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    QList<QTreeWidgetItem*> rows;
    // Taking an item hands it over without deleting it; the same rows go back in their new order
    // at the end.
    while (lstvwSEPItems->topLevelItemCount() > 0)
        rows.append(lstvwSEPItems->takeTopLevelItem(0));
    // Stable, so that rows with equal keys keep their order: sort by Value and then by Points, and
    // entries with the same points stay in value order.
    std::stable_sort(rows.begin(), rows.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
        int c = 0;
        // Compared as numbers: for 9 and 10 this gives 0 - 1 = -1, while as text "10" would come
        // first.
        if (sortColumn == 1)
            c = (PointsOf(a) > PointsOf(b)) - (PointsOf(a) < PointsOf(b));
        else {
            const std::string x = UpperCase(FromQ(a->text(sortColumn))), y = UpperCase(FromQ(b->text(sortColumn)));
            c = x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
        }
        return sortDescending ? c > 0 : c < 0;
    });
    lstvwSEPItems->addTopLevelItems(rows);
}

} // namespace pw::app
