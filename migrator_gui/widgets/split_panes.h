// Layout helpers for a tab split between two parts the operator sizes.
#pragma once

#include <QString>

class QSplitter;
class QVBoxLayout;
class QWidget;

namespace varnmoor::gui {

// A vertical splitter that takes the rest of `column`; neither part collapses.
// `name` is what a screen reader calls it.
QSplitter* vertical_splitter(QWidget* parent, QVBoxLayout* column, const QString& name);
// One splitter part: `top` (a filter row) above `body` (a table), which takes the height.
QWidget* stacked_pane(QWidget* parent, QWidget* top, QWidget* body);

}  // namespace varnmoor::gui
