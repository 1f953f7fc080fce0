/*
 * Turns a server list into a short plain text, one line per wave, and shows it in a label that
 * hides itself when there is nothing to say. The counting is left to the report functions; only
 * the layout and the line limit are decided here.
 */
#include "widgets/wave_status_panel.h"

#include <QStringList>

#include "run_report/fleet_status.h"
#include "widgets/accessible_names.h"

namespace varnmoor::gui {

namespace {

// Lines shown; the waves past them are counted in one more line.
constexpr std::size_t MAX_WAVE_LINES = 8;

}  // namespace

WaveStatusPanel::WaveStatusPanel(QWidget* parent) : QLabel(parent) {
  setWordWrap(true);
  // Stops Qt from guessing that a text is rich text and reading markup in it.
  setTextFormat(Qt::PlainText);
  name_control(this, QStringLiteral("Status per wave"));
  hide();
}

void WaveStatusPanel::show_status(const std::vector<SourceServer>& servers) {
  const std::vector<report::WaveStanding> waves = report::waves_standing(servers);
  QStringList lines;
  for (const report::WaveStanding& wave : waves) {
    // Reached only when a further wave is waiting, so the subtraction cannot wrap: 11 waves give 8
    // lines and "3 more wave(s)".
    if (static_cast<std::size_t>(lines.size()) == MAX_WAVE_LINES) {
      lines << QString::number(waves.size() - MAX_WAVE_LINES) + QStringLiteral(" more wave(s)");
      break;
    }
    lines << QStringLiteral("Wave ") + QString::number(wave.wave) + QStringLiteral(" (") +
                 QString::number(wave.servers.size()) + QStringLiteral("): ") +
                 QString::fromStdString(report::counts_text(wave));
  }
  setText(lines.join(QLatin1Char('\n')));
  setVisible(!lines.isEmpty());
}

}  // namespace varnmoor::gui
