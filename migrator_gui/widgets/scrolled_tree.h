// A scrolled multi-selection table over a UidTableModel: every table of the window.
#pragma once

#include <QStringList>
#include <QTreeView>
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

  QTreeView* tree;
  UidTableModel* model;
};

}  // namespace varnmoor::gui
