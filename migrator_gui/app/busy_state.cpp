#include "app/busy_state.h"

#include <QApplication>

namespace varnmoor::gui {

BusyState::~BusyState() {
  if (total_ > 0) QApplication::restoreOverrideCursor();
}

void BusyState::begin(QPushButton* button) {
  // One override cursor for all work under way: the cursor stack then never
  // depends on the order in which results arrive.
  if (total_++ == 0) QApplication::setOverrideCursor(Qt::BusyCursor);
  if (counts_[button]++ == 0) button->setEnabled(false);
}

void BusyState::end(QPushButton* button) {
  auto it = counts_.find(button);
  if (it == counts_.end()) return;
  if (--it.value() == 0) {
    counts_.erase(it);
    button->setEnabled(true);
  }
  if (--total_ == 0) QApplication::restoreOverrideCursor();
}

}  // namespace varnmoor::gui
