/*
 * Draws the right and bottom edge of a cell over the finished item, and gives a tree widget the
 * look of a read-only table made of such cells.
 */
#include "ui/GridItemDelegate.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTreeWidget>

namespace pw::app {

void TGridItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    TElidedTipDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(option.palette.color(QPalette::Midlight).darker(115));
    const QRect r = option.rect;
    // The left and top edges come from the neighbouring cells.
    painter->drawLine(r.topRight(), r.bottomRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    painter->restore();
}

void MakeReportLook(QTreeWidget* view) {
    // The view does not take ownership of a delegate set here; being its parent makes it delete
    // it.
    view->setItemDelegate(new TGridItemDelegate(view));
    view->setRootIsDecorated(false);
    view->setUniformRowHeights(true);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

} // namespace pw::app
