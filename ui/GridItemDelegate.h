#pragma once
// Thin grid lines between the cells of a report view, drawn after the item itself so that the
// style still paints the selection (an item style sheet would take that over).

#include "ui/ElidedTipDelegate.h"

class QTreeWidget;

namespace pw::app {

// Cut texts show whole in their tooltip, as everywhere else.
class TGridItemDelegate : public TElidedTipDelegate {
  public:
    using TElidedTipDelegate::TElidedTipDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// A read-only report view: grid lines, whole rows selected, no tree decoration.
void MakeReportLook(QTreeWidget* view);

} // namespace pw::app
