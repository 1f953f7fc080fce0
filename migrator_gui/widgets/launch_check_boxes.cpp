/*
 * Two check boxes choose the checks on launched instances, and options() turns their state into
 * the settings a run takes. The port check depends on the status check, both on screen and in the
 * result.
 */
#include "widgets/launch_check_boxes.h"

#include <QHBoxLayout>

namespace varnmoor::gui {

LaunchCheckBoxes::LaunchCheckBoxes(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  checks_var = new QCheckBox(QStringLiteral("Check launched instances"), this);
  checks_var->setChecked(true);
  checks_var->setToolTip(QStringLiteral("Wait until every launched instance passes its status checks 2/2 (and "
                                        "answers on the server's check ports) before it counts"));
  ports_var = new QCheckBox(QStringLiteral("Check SSH/RDP port"), this);
  ports_var->setChecked(false);
  ports_var->setToolTip(QStringLiteral("Also connect from this machine to port 22 (Linux) or 3389 (Windows) of "
                                       "every launched instance; this machine must reach the target subnet"));
  row->addWidget(checks_var);
  row->addWidget(ports_var);
  // No first call is needed, because checks_var starts ticked and ports_var enabled. Disabling a
  // box keeps its tick.
  connect(checks_var, &QCheckBox::toggled, ports_var, &QWidget::setEnabled);
}

LaunchCheckOptions LaunchCheckBoxes::options() const {
  LaunchCheckOptions options;
  options.status_checks = checks_var->isChecked();
  // A disabled ports_var may still be ticked, so its tick counts only together with status_checks.
  options.os_ports = options.status_checks && ports_var->isChecked();
  return options;
}

}  // namespace varnmoor::gui
