// The row above a table that narrows what it shows: a filter box (host, IP,
// OS, notes, state, as typed), the state chooser and "showing N of M".
//
// Escape in the box or the table clears the text. The bar drives the table's
// ServerFilterProxy; the table keeps its own model. Window thread only.
#pragma once

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "widgets/server_filter_proxy.h"

namespace varnmoor::gui {

class InventoryMap;
class ScrolledTree;

class TableFilterBar : public QWidget {
  Q_OBJECT
 public:
  // The filter reads the rows' servers from `servers` (which must outlive the
  // bar); `what` names the table for screen readers ("inventory", "plan", "monitor").
  TableFilterBar(QWidget* parent, ScrolledTree* table, const InventoryMap& servers, const QString& what);

  // Picks the chooser's entry `label` ("All", "Failed" ...); false when there is none.
  bool show_state(const QString& label);
  // Empties the filter box.
  void clear_text();
  // Focuses the filter box with its text selected.
  void focus_filter();
  // Room at the row's end for a tab's own buttons.
  QHBoxLayout* row() const { return row_; }

  QLineEdit* e_filter;
  QComboBox* cmb_state;
  QLabel* lbl_showing;  // "showing N of M"

 private:
  void show_count();

  ScrolledTree* table_;
  QHBoxLayout* row_;
};

}  // namespace varnmoor::gui
