// A key that triggers an action while `widget` has the keyboard focus (Delete
// on the inventory table removes, Enter edits).
#pragma once

#include <QKeySequence>
#include <functional>

class QWidget;

namespace varnmoor::gui {

void on_key(QWidget* widget, const QKeySequence& key, std::function<void()> action);

}  // namespace varnmoor::gui
