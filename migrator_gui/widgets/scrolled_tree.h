// A scrolled multi-selection table over a UidTableModel: every table of the window.
//
// A QTableView rather than a QTreeView: a change to one row is then found by
// its row number, where a tree view searches its item list (linear in the rows).
// The view shows the model through a ServerFilterProxy: a click on a heading
// sorts (a third click goes back to the inventory's order), and rows the
// filter hides are neither shown nor selected.
#pragma once

#include <QStringList>
#include <QTableView>
#include <QWidget>
#include <vector>

#include "widgets/server_filter_proxy.h"
#include "widgets/uid_table_model.h"

namespace varnmoor::gui {

class ElidedTipDelegate;

class ScrolledTree : public QWidget {
  Q_OBJECT
 public:
  // `name` is what a screen reader calls the table.
  ScrolledTree(QWidget* parent, const QStringList& column_ids, const QStringList& headings,
               const std::vector<int>& widths, int height = 14, const QString& name = {});

  // Uids of the selected rows that are shown, in the order shown.
  QStringList selected_uids() const;
  // Selects exactly the rows of `uids` that the table holds and shows.
  void select_uids(const QStringList& uids);
  // Full redraw: every row is rebuilt, so the selection is dropped. Changes to
  // single rows (model->upsert) keep it.
  void set_rows(std::vector<TableRow> rows);
  // The full text of a cell (model row and column) shown cut short (its
  // tooltip); empty when it fits or the row is hidden.
  QString tooltip_at(int row, int column) const;
  // The uid of the row shown at `view_row`.
  QString uid_at(int view_row) const;

  QTableView* tree;
  UidTableModel* model;       // every row, in the inventory's order
  ServerFilterProxy* proxy;   // what the view shows

 private:
  ElidedTipDelegate* delegate_;
};

}  // namespace varnmoor::gui
