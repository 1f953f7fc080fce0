// The row above the event log: a level chooser (all, INFO and above, WARNING
// and above, ERROR) and a find box with next and previous.
//
// The chooser hides the lines below its level; it never removes one, so the
// saved log stays whole. Each line's level is read from its text once, as it
// is added (the continuation lines of a message take their first line's
// level). Find skips hidden lines and wraps around. Window thread only.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "models/enums.h"

namespace varnmoor::gui {

class LogFilterBar : public QWidget {
  Q_OBJECT
 public:
  LogFilterBar(QWidget* parent, QPlainTextEdit* log);

  // Shows the lines at `level` and above (DEBUG shows all).
  void set_min_level(LogLevel level);
  LogLevel min_level() const { return min_level_; }
  // Selects the next (or previous) shown line holding the find box's text;
  // false, and "not found" beside the box, when none does.
  bool find_next();
  bool find_previous();
  // Focuses the find box with its text selected.
  void focus_find();
  // Whether the line (block) at `block_number` is shown.
  bool line_shown(int block_number) const;

  QComboBox* cmb_log_level;
  QLineEdit* e_find;
  QPushButton* btn_find_next;
  QPushButton* btn_find_prev;
  QLabel* lbl_find;

 private:
  bool find(bool backward);
  void on_contents_change(int position, int removed, int added);
  void apply_to_all();

  QPlainTextEdit* log_;
  LogLevel min_level_ = LogLevel::DEBUG;
};

}  // namespace varnmoor::gui
