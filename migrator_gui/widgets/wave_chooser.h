// The wave chooser above the Plan and Monitor tables: "All waves", "Wave 1",
// ... The tables show only the rows of the wave it shows (shows() is the
// predicate a tab applies as it fills its rows), and a start with nothing
// selected takes that wave's servers.
//
// Window thread only.
#pragma once

#include <QComboBox>
#include <QHBoxLayout>
#include <QString>
#include <optional>
#include <set>
#include <vector>

#include "models/source_server.h"

namespace varnmoor::gui {

class WaveChooser : public QComboBox {
  Q_OBJECT
 public:
  explicit WaveChooser(QWidget* parent);

  // Offers "All waves" and one entry per wave of `servers`, keeping the wave
  // shown when it is still there (else going back to all). Says nothing
  // through shown_changed: the caller is redrawing anyway.
  void offer_waves_of(const std::vector<SourceServer>& servers);
  // Shows `wave` (absent: all waves) when offered.
  void show_wave(std::optional<int> wave);

  // The wave shown; absent for all waves.
  std::optional<int> shown_wave() const;
  // Whether the tables show the row of `server`.
  bool shows(const SourceServer& server) const;

 signals:
  // The operator chose another wave.
  void shown_changed();
};

// A row "Wave  [chooser]" with a stretch after it, added to `layout`.
WaveChooser* add_wave_chooser(QWidget* parent, QBoxLayout* layout);

// The servers a start with nothing selected takes: `in_run_order`, or those
// of the shown wave.
std::vector<SourceServer> servers_shown(std::vector<SourceServer> in_run_order, const WaveChooser& chooser);

// The start's question when nothing is selected: all servers in wave order,
// or the shown wave's; `note` follows it.
QString migrate_shown_question(std::size_t count, std::optional<int> wave, const QString& note);
// What a start of the shown wave says it took ("Migrating the 3 server(s) of
// wave 2 (the wave shown)"); empty for all waves.
QString shown_wave_taken(std::size_t count, std::optional<int> wave);

}  // namespace varnmoor::gui
