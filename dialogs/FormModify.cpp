/*
 * Prunes two lists of "caption..URL" strings shown in a two-column table. The constructor copies
 * both lists, and the combo box decides, through Chosen, which copy is shown, pruned or cleared.
 * Each row carries the bytes of its entry, and deleting rebuilds the copy from the rows that stay.
 * The settings receive both copies in done, so until then they keep the old lists.
 */
#include "dialogs/FormModify.h"
#include "ui/DialogParts.h"
#include "ui/GridItemDelegate.h"

#include "ui/MessageBoxes.h"
#include "ui/PwApplication.h"
#include "ui/QtText.h"
#include "core/Settings.h"
#include "base/TextUtil.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace pw::app {

namespace {
// Data role under which column 0 of a row keeps its whole entry; roles from Qt::UserRole up are
// free for the program's use.
constexpr int kEntryRole = Qt::UserRole + 1;

// Three-way result for SortBy: "abc" and "ABC" give 0, so their order is left to the stable sort.
int CompareNoCase(const std::string& a, const std::string& b) {
    const std::string ua = UpperCase(a), ub = UpperCase(b);
    return ua < ub ? -1 : (ua == ub ? 0 : 1);
}
} // namespace

TfrmModify::TfrmModify(TSettings& settings, QWidget* parent)
    : QDialog(parent), settings_(settings), closeList_(settings.SafeSmartCloseList),
      ignoreList_(settings.SafeSmartIgnoreList) {
    setObjectName("frmModify");
    setWindowTitle("Popwarden");
    setFont(ProgramFont());

    QWidget* pnlTop = MakeTitleBand(this, "Modify Safe Smart detection",
                                    "With this window you can specify which what sites automatically should be closed "
                                    "and ignored by the safe smart feature of Popwarden. You can only delete the items "
                                    "in this list, there is no possibility of editing them manually.",
                                    "lblText");

    auto* lblSelect = new QLabel("Modify this", this);
    cmbxSelect = new QComboBox(this);
    cmbxSelect->setObjectName("cmbxSelect");
    cmbxSelect->addItems({"Close list", "Ignore list"});
    cmbxSelect->setCurrentIndex(0);

    lstvwItems = new QTreeWidget(this);
    lstvwItems->setObjectName("lstvwItems");
    lstvwItems->setHeaderLabels({"Caption", "URL"});
    MakeReportLook(lstvwItems);
    lstvwItems->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The header emits sectionClicked only while its sections are clickable, and SortBy depends on
    // that signal.
    lstvwItems->header()->setSectionsClickable(true);
    lstvwItems->setColumnWidth(0, 260);

    auto* btnDelete = new QPushButton("&Delete selected", this);
    btnDelete->setObjectName("btnDelete");
    auto* btnClear = new QPushButton("&Clear", this);
    btnClear->setObjectName("btnClear");

    auto* selectRow = new QHBoxLayout;
    selectRow->setSpacing(8);
    selectRow->addWidget(lblSelect);
    selectRow->addWidget(cmbxSelect, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnDelete);
    buttons->addWidget(btnClear);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(10, 8, 10, 10);
    body->addLayout(selectRow);
    body->addWidget(lstvwItems, 1);
    body->addLayout(buttons);
    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(pnlTop);
    lay->addLayout(body, 1);
    resize(520, 400);

    connect(cmbxSelect, &QComboBox::currentIndexChanged, this, [this] { FillView(); });
    connect(lstvwItems->header(), &QHeaderView::sectionClicked, this, [this](int c) { SortBy(c); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnClear, &QPushButton::clicked, this, [this] { btnClearClick(); });
    // The combo box got its index before its signal was connected, so the first fill has to be
    // asked for.
    FillView();
}

std::pair<std::string, std::string> TfrmModify::SplitEntry(const std::string& entry) {
    // "Wait....page.htm" has four dots; the last pair starts at index 6, which gives "Wait.." and
    // "page.htm". Without a pair the whole entry is the caption and the URL is empty. An entry
    // ending in ".." also gets an empty URL, as substr() accepts a start equal to the length.
    const std::size_t dots = entry.rfind("..");
    if (dots == std::string::npos) return {entry, std::string()};
    return {entry.substr(0, dots), entry.substr(dots + 2)};
}

std::vector<std::string>& TfrmModify::Chosen() {
    // Returns a reference, so callers change the member copy itself. Any index other than 1 means
    // the close list.
    return cmbxSelect->currentIndex() == 1 ? ignoreList_ : closeList_;
}

void TfrmModify::FillView() {
    lstvwItems->clear();
    for (const std::string& entry : Chosen()) {
        auto [caption, url] = SplitEntry(entry);
        auto* row = new QTreeWidgetItem({ToQ(caption), ToQ(url)});
        row->setData(0, kEntryRole, QByteArray::fromStdString(entry)); // the bytes, not a reading of them
        lstvwItems->addTopLevelItem(row);
    }
}

void TfrmModify::SortBy(int column) {
    // A first click on a column sorts upwards and the next click on the same one turns it round.
    // The start value -1 matches no column. The comparison needs the old sortColumn_, so that is
    // updated afterwards.
    descending_ = column == sortColumn_ ? !descending_ : false;
    sortColumn_ = column;
    std::vector<QTreeWidgetItem*> rows;
    // Taking a row out passes its ownership to this method, so each one has to be added back
    // below; clear() would delete them instead.
    while (lstvwItems->topLevelItemCount() > 0)
        rows.push_back(lstvwItems->takeTopLevelItem(0));
    std::stable_sort(rows.begin(), rows.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
        const int c = CompareNoCase(FromQ(a->text(column)), FromQ(b->text(column)));
        // Both directions use a strict test, so equal rows never count as less than each other.
        // Negating the ascending test would break the ordering std::stable_sort requires.
        return descending_ ? c > 0 : c < 0;
    });
    for (QTreeWidgetItem* row : rows)
        lstvwItems->addTopLevelItem(row);
}

void TfrmModify::btnDeleteClick() {
    const int selected = int(lstvwItems->selectedItems().size());
    if (selected == 0) {
        MessageBoxes::Show("No items selected!", "Warning", MsgIcon::Warning);
        return;
    }
    const std::string question = selected == 1
                                     ? std::string("Are you sure you want to delete this item?")
                                     : "Are you sure you want to delete these " + std::to_string(selected) + " items?";
    if (MessageBoxes::Show(question, "Confirmation", MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes) return;
    std::vector<std::string> rest;
    for (int i = 0; i < lstvwItems->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = lstvwItems->topLevelItem(i);
        // Rows are kept by selection, not by value, so deleting one of two equal entries leaves
        // the other. They are read in the order shown, so after a sort the kept entries are stored
        // in that order.
        if (!row->isSelected()) rest.push_back(row->data(0, kEntryRole).toByteArray().toStdString());
    }
    // Follows the loop because FillView deletes the rows whose selection and data were just read.
    Chosen() = std::move(rest);
    FillView();
}

void TfrmModify::btnClearClick() {
    if (MessageBoxes::Show("Are you sure you want to clear the list?", "Confirmation", MsgIcon::Question,
                           MsgButtons::YesNo) != MsgResult::Yes)
        return;
    // Empties only the list on show; the other copy stays as it is.
    Chosen().clear();
    FillView();
}

void TfrmModify::done(int r) {
    // Accepting, rejecting and closing a visible dialog all lead here, so deletions are kept even
    // after Escape. The flag makes the hand-over and the save happen once, even if done runs
    // again.
    if (!handedBack_) {
        handedBack_ = true;
        settings_.SafeSmartCloseList = closeList_;
        settings_.SafeSmartIgnoreList = ignoreList_;
        Guarded([this] { settings_.Save(); });
    }
    QDialog::done(r);
}

} // namespace pw::app
