// A scrolled multi-selection table over a UidTableModel: every table of the window.
//
// A QTableView rather than a QTreeView: a change to one row is then found by
// its row number, where a tree view searches its item list (linear in the rows).
#pragma once

#include <QStringList>
#include <QTableView>
#include <QWidget>
#include <vector>

#include "widgets/uid_table_model.h"

namespace varnmoor::gui {

class ElidedTipDelegate;

class ScrolledTree : public QWidget {
  Q_OBJECT
 public:
  // `name` is what a screen reader calls the table.
  ScrolledTree(QWidget* parent, const QStringList& column_ids, const QStringList& headings,
               const std::vector<int>& widths, int height = 14, const QString& name = {});

  // Uids of the selected rows, in table order.
  QStringList selected_uids() const;
  // Selects exactly the rows of `uids` that the table holds.
  void select_uids(const QStringList& uids);
  // Full redraw: every row is rebuilt, so the selection is dropped. Changes to
  // single rows (model->upsert) keep it.
  void set_rows(std::vector<TableRow> rows);
  // The full text of a cell shown cut short (its tooltip); empty when it fits.
  QString tooltip_at(int row, int column) const;

  QTableView* tree;
  UidTableModel* model;

 private:
  ElidedTipDelegate* delegate_;
};

}  // namespace varnmoor::gui
