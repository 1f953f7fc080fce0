// Where the servers stand, one line per wave ("Wave 1 (3): 2 in sync, 1
// awaiting cutover"), above the Monitor table: the standing `varnmoor-cli
// status` prints, counted by the same engine function.
//
// Window thread only.
#pragma once

#include <QLabel>
#include <vector>

#include "models/source_server.h"

namespace varnmoor::gui {

class WaveStatusPanel : public QLabel {
  Q_OBJECT
 public:
  explicit WaveStatusPanel(QWidget* parent);

  // Recounts `servers`; hidden when there are none.
  void show_status(const std::vector<SourceServer>& servers);
};

}  // namespace varnmoor::gui
