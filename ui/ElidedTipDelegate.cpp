/*
 * Shows a cell's full text as a tooltip when it is too wide to be drawn whole. helpEvent asks
 * IsElided, which repeats the style's own layout measurements, and passes everything else to the
 * base class.
 */
#include "ui/ElidedTipDelegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace pw::app {

bool TElidedTipDelegate::IsElided(const QStyleOptionViewItem& option, const QModelIndex& index,
                                  const QWidget* view) const {
    QStyleOptionViewItem opt = option;
    // Fills in the text, icon and font from the model; the option handed in need not carry them.
    initStyleOption(&opt, index);
    if (opt.text.isEmpty()) return false;
    const QStyle* style = view ? view->style() : QApplication::style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, view);
    // The style keeps a margin on each side of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &opt, view) + 1;
    // With a text rectangle of 100 and a margin of 3, a text of 94 pixels still fits and 95 counts
    // as cut.
    return opt.fontMetrics.horizontalAdvance(opt.text) > textRect.width() - 2 * margin;
}

bool TElidedTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
    // A tooltip supplied by the model takes precedence and is left to the base class.
    if (event && event->type() == QEvent::ToolTip && index.isValid() && !index.data(Qt::ToolTipRole).isValid() &&
        IsElided(option, index, view)) {
        QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view->viewport(),
                           view->visualRect(index));
        return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

} // namespace pw::app
