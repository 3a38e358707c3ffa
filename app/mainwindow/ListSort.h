#pragma once
// Sorting of the main window's list views: the comparisons and the sort state the views share.

#include <map>

class QObject;

namespace pw {
class TBlexItem;
struct TTrashItem;
} // namespace pw

namespace pw::app {

// Ascending comparisons, < 0, 0 or > 0.
// Column 0 the pattern without regard to case, 1 the registered time, 2 the detections.
int CompareBlexItems(const TBlexItem& a, const TBlexItem& b, int column);
// Column 0 the caption and 1 the URL without regard to case, 2 the engine, 3 the kill time.
int CompareTrashItems(const TTrashItem& a, const TTrashItem& b, int column);

// Every view keeps its own sort column; all views share one descending flag.
class TSortState {
  public:
    // The view's sort column, `initial` until its first column click.
    int Column(const QObject* view, int initial = 0) const;
    bool Descending() const { return descending_; }
    // A click on the sort column flips the flag, a click on another column clears it.
    void ColumnClick(const QObject* view, int column, int initial = 0);
    // Whether row a goes before row b, given the ascending comparison of the two.
    bool Before(int ascendingCompare) const { return descending_ ? ascendingCompare > 0 : ascendingCompare < 0; }

  private:
    std::map<const QObject*, int> columns_;
    bool descending_ = false;
};

} // namespace pw::app
