// The Run frame's choice of checks on every launched instance: its status
// checks (on by default) and, when those are on, the remote-login port of its
// system (22 or 3389) besides the server's own check ports (off by default).
// Window thread only.
#pragma once

#include <QCheckBox>
#include <QWidget>

#include "orchestrator/launch_checks.h"

namespace varnmoor::gui {

class LaunchCheckBoxes : public QWidget {
  Q_OBJECT
 public:
  explicit LaunchCheckBoxes(QWidget* parent = nullptr);

  // The checks the boxes ask for, with the default time-outs.
  LaunchCheckOptions options() const;

  QCheckBox* checks_var;
  QCheckBox* ports_var;
};

}  // namespace varnmoor::gui
