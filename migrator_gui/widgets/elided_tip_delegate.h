// Draws table cells as usual and, when a cell's text does not fit its column,
// shows the full text as the cell's tooltip.
#pragma once

#include <QStyledItemDelegate>

namespace varnmoor::gui {

class ElidedTipDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // The cell's full text when the view shows it cut short; empty when it fits.
  QString tip_for(const QAbstractItemView* view, const QModelIndex& index) const;

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

 private:
  bool truncated(QStyleOptionViewItem option, const QModelIndex& index) const;
};

}  // namespace varnmoor::gui
