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

class ScrolledTree : public QWidget {
  Q_OBJECT
 public:
  ScrolledTree(QWidget* parent, const QStringList& column_ids, const QStringList& headings,
               const std::vector<int>& widths, int height = 14);

  // Uids of the selected rows, in table order.
  QStringList selected_uids() const;
  // Selects exactly the rows of `uids` that the table holds.
  void select_uids(const QStringList& uids);
  // Full redraw that keeps the selection of the rows still present.
  void set_rows(std::vector<TableRow> rows);

  QTableView* tree;
  UidTableModel* model;
};

}  // namespace varnmoor::gui
