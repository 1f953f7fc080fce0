// The busy look of background work the operator started (a connection test, a
// target listing, a discovery scan): its button is disabled and the pointer
// shows the busy cursor until the work reports back.
//
// Window thread only. Each begin() is matched by one end() from the callback
// that reports the result; work still under way when the window goes leaves no
// cursor behind.
#pragma once

#include <QHash>
#include <QPushButton>

namespace varnmoor::gui {

class BusyState {
 public:
  BusyState() = default;
  BusyState(const BusyState&) = delete;
  BusyState& operator=(const BusyState&) = delete;
  ~BusyState();

  // `button` stays disabled until every begin() on it has ended.
  void begin(QPushButton* button);
  void end(QPushButton* button);
  bool busy(const QPushButton* button) const { return counts_.value(button, 0) > 0; }

 private:
  QHash<const QPushButton*, int> counts_;
  int total_ = 0;
};

}  // namespace varnmoor::gui
