/*
 * Offers the waves of a server list in a combo box and filters servers by the one picked. Entry 0
 * stands for all waves and carries no data; each later entry carries its wave number as item data,
 * in ascending order. Redraws refresh the offer without a signal, and only a pick by the user
 * emits shown_changed. The free functions build the labelled row and the texts and server list for
 * starting what is shown.
 */
#include "widgets/wave_chooser.h"

#include <QLabel>
#include <algorithm>

#include "widgets/accessible_names.h"

namespace varnmoor::gui {

WaveChooser::WaveChooser(QWidget* parent) : QComboBox(parent) {
  addItem(QStringLiteral("All waves"));
  setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // activated fires for a user's pick, not for setCurrentIndex, so show_wave does not report
  // itself as a choice.
  connect(this, &QComboBox::activated, this, [this] { emit shown_changed(); });
}

void WaveChooser::offer_waves_of(const std::vector<SourceServer>& servers) {
  std::set<int> waves;
  for (const SourceServer& server : servers) waves.insert(server.wave);
  // The count leaves out "All waves". Comparing sizes first also keeps the walk below within the
  // entries.
  bool same = static_cast<std::size_t>(count() - 1) == waves.size();
  int index = 1;
  for (auto wave = waves.begin(); same && wave != waves.end(); ++wave, ++index) same = itemData(index).toInt() == *wave;
  if (same) return;  // called on every redraw: the offer changes only with the plan's waves
  // Must be read before the entries go, since removing the current one changes the selection.
  const std::optional<int> shown = shown_wave();
  const QSignalBlocker quiet(this);
  while (count() > 1) removeItem(count() - 1);
  for (const int wave : waves) addItem(QStringLiteral("Wave ") + QString::number(wave), wave);
  // If wave 3 was shown and no server has it any more, the box goes back to all waves.
  show_wave(shown && waves.count(*shown) ? shown : std::nullopt);
}

void WaveChooser::show_wave(std::optional<int> wave) {
  // findData gives -1 for a wave that is not offered, which the next line turns into entry 0.
  const int index = wave ? findData(*wave) : 0;
  setCurrentIndex(std::max(index, 0));
}

std::optional<int> WaveChooser::shown_wave() const {
  // Covers both "All waves" at 0 and no selection at -1.
  if (currentIndex() <= 0) return std::nullopt;
  return currentData().toInt();
}

bool WaveChooser::shows(const SourceServer& server) const {
  const std::optional<int> wave = shown_wave();
  return !wave || server.wave == *wave;
}

WaveChooser* add_wave_chooser(QWidget* parent, QBoxLayout* layout) {
  auto* row = new QHBoxLayout();
  row->setSpacing(6);
  auto* label = new QLabel(QStringLiteral("Wave"), parent);
  auto* chooser = new WaveChooser(parent);
  name_control(chooser, QStringLiteral("Wave shown"));
  label->setBuddy(chooser);
  row->addWidget(label);
  row->addWidget(chooser);
  row->addStretch(1);
  layout->addLayout(row);
  return chooser;
}

std::vector<SourceServer> servers_shown(std::vector<SourceServer> in_run_order, const WaveChooser& chooser) {
  // Works on the caller's copy and keeps the order of the servers that remain.
  std::erase_if(in_run_order, [&](const SourceServer& server) { return !chooser.shows(server); });
  return in_run_order;
}

QString migrate_shown_question(std::size_t count, std::optional<int> wave, const QString& note) {
  if (!wave) {
    return QStringLiteral("No servers are selected. Migrate ALL ") + QString::number(count) +
           QStringLiteral(" servers in wave order?") + note;
  }
  return QStringLiteral("No servers are selected. Migrate the ") + QString::number(count) +
         QStringLiteral(" server(s) of wave ") + QString::number(*wave) + QStringLiteral(" (the wave shown)?") + note;
}

QString shown_wave_taken(std::size_t count, std::optional<int> wave) {
  if (!wave) return {};
  return QStringLiteral("Migrating the ") + QString::number(count) + QStringLiteral(" server(s) of wave ") +
         QString::number(*wave) + QStringLiteral(" (the wave shown)");
}

}  // namespace varnmoor::gui
