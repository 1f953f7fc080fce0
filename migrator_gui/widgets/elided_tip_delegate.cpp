/*
 * Finds out whether a cell's text is cut short in its column and offers the full text as a tooltip
 * only then. The view's help event and the direct query by index both rely on the same
 * measurement.
 */
#include "widgets/elided_tip_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

namespace varnmoor::gui {

bool ElidedTipDelegate::truncated(QStyleOptionViewItem option, const QModelIndex& index) const {
  // `option` is a copy, so filling in the cell's text and font leaves the caller's option
  // untouched.
  initStyleOption(&option, index);
  if (option.text.isEmpty()) return false;
  const QWidget* widget = option.widget;
  const QStyle* style = widget ? widget->style() : QApplication::style();
  const QRect text_rect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
  // The style keeps a focus-frame margin on both sides of the text.
  const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
  // With a text area 100 pixels wide and a margin of 3, 94 pixels remain: a text of 94 fits, one
  // of 95 counts as cut short.
  return option.fontMetrics.horizontalAdvance(option.text) > text_rect.width() - 2 * margin;
}

QString ElidedTipDelegate::tip_for(const QAbstractItemView* view, const QModelIndex& index) const {
  QStyleOptionViewItem option;
  option.initFrom(view);
  option.widget = view;
  option.font = view->font();
  option.fontMetrics = view->fontMetrics();
  option.rect = view->visualRect(index);
  option.features |= QStyleOptionViewItem::HasDisplay;
  return truncated(option, index) ? index.data(Qt::DisplayRole).toString() : QString();
}

bool ElidedTipDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  if (event->type() != QEvent::ToolTip || !index.isValid())
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  if (truncated(option, index)) {
    QToolTip::showText(event->globalPos(), index.data(Qt::DisplayRole).toString(), view, option.rect);
  } else {
    // Takes away a tip still showing from a neighbouring cell when this cell's text fits.
    QToolTip::hideText();
  }
  return true;
}

}  // namespace varnmoor::gui
