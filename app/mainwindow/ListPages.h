#pragma once
// TListPages: the four list pages of the main window (caption and URL blacklists and
// exclusion lists): their views, adding, editing, enabling and deleting items, the list file
// import and export, and the actions of the menus that serve them. It is also the add-to-list
// dialog the smart keys use.

#include "app/mainwindow/ListSort.h"
#include "core/BlexItems.h"
#include "core/ScanPorts.h"

#include <QAbstractItemView>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace pw {
class TIEList;
class TSmartEngine;
namespace platform {
class System;
}
} // namespace pw

namespace pw::app {

// The items (by address) of the selected rows of a list view, kept across a refill: a row's
// position is not, since an edit or a sort moves the item to another row.
using TMarks = std::vector<std::uintptr_t>;

class TListPages : public QObject, public AddToListPrompt {
    Q_OBJECT
  public:
    struct Parts {
        QWidget* window = nullptr;            // the main window: parent of the dialogs, holder of shortcuts
        std::vector<QWidget*> pages;          // the six pages; 1 to 4 receive the list views
        TBlexLists* lists = nullptr;          // filled in at start-up, after this object exists
        std::function<TSettings*()> settings; // may give null
        std::function<TIEList*()> ieList;     // may give null
        std::function<TSmartEngine*()> smartEngine;
        std::function<int()> currentPage;
        std::function<void()> refreshCurrentPage; // pgcntrlMainChange
        platform::System* system = nullptr;
        std::string programFolder; // with a trailing "/"
        std::string exportFolder;  // where exports are offered first; trailing "/"
        std::function<void(const std::string&)> showHelp; // a help topic
    };

    // Page index of a list page and the list of a page (pages 1 to 4).
    static int PageOf(TListKind kind) { return int(kind) + 1; }
    static bool IsListPage(int page) { return page >= 1 && page <= 4; }
    static TListKind KindOfPage(int page) { return TListKind(page - 1); }

    explicit TListPages(Parts parts, QObject* parent = nullptr);
    ~TListPages() override;

    QTreeWidget* View(TListKind kind) const { return views_[std::size_t(kind)]; }
    TBLEXItems* List(TListKind kind) const;
    TSortState& Sort() { return sort_; }

    void FillListView(TListKind kind);
    // The part of the page change that belongs to the list pages.
    void PageChanged(int page);
    static TMarks SaveSelection(QTreeWidget* view);
    static void RestoreSelection(QTreeWidget* view, const TMarks& marks);
    // The item a row stands for, null for a row without one.
    static TBlexItem* ItemOfRow(const QTreeWidgetItem* row);

    // The add dialog for `list` offering `text`.
    void AddToList(TBLEXItems& list, const std::string& text, const std::string& description, const std::string& title);
    void addToList(TBLEXItems& list, const std::string& text, const std::string& prompt,
                   const std::string& caption) override;
    void actnEditExecute();
    void DeleteSelected(TListKind kind);
    void ColumnClick(QTreeWidget* view, int column);
    void SortView(QTreeWidget* view);

    // File, Open and Save.
    void OpenList(TListKind kind);
    void SaveList(TListKind kind);
    void OpenPointList();
    void SavePointList();

    // Enables the actions as the active page and its selection allow.
    void UpdateActions();

    // Menu entries, in menu order.
    QMenu* NewMenu() const { return mntmNew; }
    QMenu* OpenMenu() const { return mntmOpen; }
    QMenu* SaveMenu() const { return mntmSave; }
    // The open-windows page's pop-up menu.
    QMenu* OpenWindowsMenu() const { return pmnOpenWindows; }
    const std::vector<QAction*>& AddActions() const { return addActions_; }

    // Actions of the open-windows page whose work other parts do; enabled here like the add actions.
    QAction* actnBringToFront = nullptr;
    QAction* actnSmartReasons = nullptr;
    QAction* actnEdit = nullptr;

    // The help page of the list syntax.
    void ShowHelp();

  protected:
    bool eventFilter(QObject* o, QEvent* e) override;

  private:
    struct ListInfo;
    void BuildView(TListKind kind);
    void BuildActions();
    // Caption and URL of the selected row of the open-windows view.
    bool SelectedOpenWindow(std::string& caption, std::string& url);
    QAbstractItemView* OpenView();

    Parts parts_;
    std::vector<QTreeWidget*> views_;
    std::vector<QAction*> addActions_; // the four add-selected-window actions
    std::vector<QAction*> newActions_; // File, New
    std::vector<QAction*> deleteActions_;
    std::vector<QMenu*> popups_;
    QMenu* mntmNew = nullptr;
    QMenu* mntmOpen = nullptr;
    QMenu* mntmSave = nullptr;
    QMenu* pmnOpenWindows = nullptr;
    QPointer<QAbstractItemView> openView_;
    TSortState sort_;
    bool filling_ = false;
};

} // namespace pw::app
