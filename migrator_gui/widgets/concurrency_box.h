// The run's concurrency: a spin box whose arrows step from 1 to 20 but which
// takes a larger whole number as typed (the engine starts at most one worker
// per server, so a large value costs nothing). A typed value below 1 becomes 1.
#pragma once

#include <QSpinBox>

namespace varnmoor::gui {

class ConcurrencyBox : public QSpinBox {
  Q_OBJECT
 public:
  static constexpr int ARROW_MAX = 20;
  static constexpr int TYPED_MAX = 999;

  explicit ConcurrencyBox(QWidget* parent = nullptr);

  void stepBy(int steps) override;

 protected:
  StepEnabled stepEnabled() const override;
};

}  // namespace varnmoor::gui
