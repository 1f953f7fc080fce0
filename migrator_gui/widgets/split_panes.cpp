/*
 * Builds a vertical splitter and a two-part pane, using stretch factors to decide which part gets
 * spare height.
 */
#include "widgets/split_panes.h"

#include <QSplitter>
#include <QVBoxLayout>

#include "widgets/accessible_names.h"

namespace varnmoor::gui {

QSplitter* vertical_splitter(QWidget* parent, QVBoxLayout* column, const QString& name) {
  auto* split = new QSplitter(Qt::Vertical, parent);
  split->setChildrenCollapsible(false);
  name_control(split, name);
  column->addWidget(split, 1);
  return split;
}

QWidget* stacked_pane(QWidget* parent, QWidget* top, QWidget* body) {
  auto* pane = new QWidget(parent);
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  layout->addWidget(top);
  // The stretch of 1 is on body alone, so top keeps its own height as the pane grows.
  layout->addWidget(body, 1);
  return pane;
}

}  // namespace varnmoor::gui
