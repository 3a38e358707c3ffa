#pragma once
// Item views cut a text that does not fit its column with an ellipsis; this delegate shows the
// whole text as the cell's tooltip then (and only then, so other hints of the view still show).

#include <QStyledItemDelegate>

namespace pw::app {

class TElidedTipDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    // Whether the cell's text is cut in the width the view gives it.
    bool IsElided(const QStyleOptionViewItem& option, const QModelIndex& index, const QWidget* view) const;
};

} // namespace pw::app
