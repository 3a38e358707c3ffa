/*
 * Three-way comparisons for the rows of two kinds of list, and the memory of which column each
 * view is sorted by. The result of a comparison goes through Before, which applies the direction
 * all views share.
 */
#include "app/mainwindow/ListSort.h"

#include "core/BlexItem.h"
#include "base/TextUtil.h"
#include "core/Trash.h"

namespace pw::app {

namespace {
int CompareNoCase(const std::string& a, const std::string& b) {
    // Both sides are compared in upper case, so "abc" and "ABC" give 0.
    return UpperCase(a).compare(UpperCase(b));
}
template <typename T> int Compare(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

int CompareBlexItems(const TBlexItem& a, const TBlexItem& b, int column) {
    switch (column) {
    case 0:
        return CompareNoCase(a.Caption(), b.Caption());
    case 1:
        return Compare(a.Registered(), b.Registered());
    case 2:
        return Compare(a.Detections(), b.Detections());
    default:
        return 0;
    }
}

int CompareTrashItems(const TTrashItem& a, const TTrashItem& b, int column) {
    switch (column) {
    case 0:
        return CompareNoCase(a.Caption, b.Caption);
    case 1:
        return CompareNoCase(a.URL, b.URL);
    case 2:
        return Compare(a.Engine, b.Engine);
    case 3:
        return Compare(a.KillTime, b.KillTime);
    default:
        return 0;
    }
}

int TSortState::Column(const QObject* view, int initial) const {
    auto it = columns_.find(view);
    return it == columns_.end() ? initial : it->second;
}

void TSortState::ColumnClick(const QObject* view, int column, int initial) {
    // Column is read before the map is written; afterwards the clicked column would match itself
    // and each click would flip the flag.
    descending_ = column == Column(view, initial) ? !descending_ : false;
    columns_[view] = column;
}

} // namespace pw::app
