// Makes a frame (a monitor count tile) act as a button: a click, or Space or
// Enter while it has the keyboard focus, calls `on_click`. The frame takes Tab
// focus and a pointing-hand cursor; `name` is what a screen reader announces.
#pragma once

#include <QString>
#include <functional>

class QFrame;

namespace varnmoor::gui {

void make_clickable(QFrame* frame, const QString& name, std::function<void()> on_click);

}  // namespace varnmoor::gui
