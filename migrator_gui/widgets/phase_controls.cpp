/*
 * Builds the row of run controls and turns the chosen entry back into a phase. The phase travels
 * as the item's data, not its caption, so a caption can be reworded without touching stop_after().
 */
#include "widgets/phase_controls.h"

#include <QHBoxLayout>
#include <QLabel>

#include "widgets/accessible_names.h"

namespace varnmoor::gui {

PhaseControls::PhaseControls(QWidget* parent) : QWidget(parent) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  cmb_stop_after = new QComboBox(this);
  // Added without data: that absence is what stop_after() reads as "no stop".
  cmb_stop_after->addItem(QStringLiteral("\u2014"));
  for (const auto& [text, phase] : {std::pair{"Replication", Phase::REPLICATION}, std::pair{"Test", Phase::TEST},
                                    std::pair{"Cutover", Phase::CUTOVER}}) {
    // Stored as an int, which QVariant holds directly; stop_after() casts it back.
    cmb_stop_after->addItem(QString::fromLatin1(text), static_cast<int>(phase));
  }
  cmb_stop_after->setToolTip(QStringLiteral("Hold each server after this phase; a later run goes on from there"));
  auto* label = new QLabel(QStringLiteral("Stop after"), this);
  name_by_caption(label, cmb_stop_after);
  chk_archive = new QCheckBox(QStringLiteral("Archive finalized MGN servers"), this);
  btn_revert = new QPushButton(QStringLiteral("Revert"), this);
  btn_revert->setToolTip(QStringLiteral("Move the selected MGN servers back from their test or unfinalized cutover"));
  row->addWidget(label);
  row->addWidget(cmb_stop_after);
  row->addSpacing(10);
  row->addWidget(chk_archive);
  row->addSpacing(10);
  row->addWidget(btn_revert);
}

std::optional<Phase> PhaseControls::stop_after() const {
  const QVariant data = cmb_stop_after->currentData();
  // Must come before toInt(), which gives 0 for an invalid variant and would turn "no stop" into
  // whichever phase has the value 0.
  if (!data.isValid()) return std::nullopt;
  return static_cast<Phase>(data.toInt());
}

}  // namespace varnmoor::gui
