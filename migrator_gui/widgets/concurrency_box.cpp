#include "widgets/concurrency_box.h"

#include <algorithm>

namespace varnmoor::gui {

ConcurrencyBox::ConcurrencyBox(QWidget* parent) : QSpinBox(parent) {
  setRange(1, TYPED_MAX);
  setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  setValue(3);
}

void ConcurrencyBox::stepBy(int steps) {
  // Arrows and Page Up never climb past ARROW_MAX; a typed larger value steps down normally.
  if (steps > 0) {
    if (value() >= ARROW_MAX) return;
    setValue(std::min(ARROW_MAX, value() + steps));
    selectAll();
    return;
  }
  QSpinBox::stepBy(steps);
}

QAbstractSpinBox::StepEnabled ConcurrencyBox::stepEnabled() const {
  StepEnabled enabled = QSpinBox::stepEnabled();
  if (value() >= ARROW_MAX) enabled &= ~StepUpEnabled;
  return enabled;
}

}  // namespace varnmoor::gui
