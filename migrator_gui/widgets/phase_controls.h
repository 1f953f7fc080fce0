// The Run frame's phase controls: where the run stops ("Stop after": "—" for
// the end, "Replication", "Test", "Cutover"), whether finalized MGN servers
// are archived, and "Revert" for the selected servers.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QWidget>
#include <optional>

#include "models/enums.h"

namespace varnmoor::gui {

class PhaseControls : public QWidget {
  Q_OBJECT
 public:
  explicit PhaseControls(QWidget* parent = nullptr);

  // The phase chosen to stop after; absent for "—" (go to the end).
  std::optional<Phase> stop_after() const;
  bool archive() const { return chk_archive->isChecked(); }

  QComboBox* cmb_stop_after;
  QCheckBox* chk_archive;
  QPushButton* btn_revert;
};

}  // namespace varnmoor::gui
