/*
 * A QShortcut owned by the widget runs the action, and its context limits it to the widget's own
 * focus, not its children's.
 */
#include "widgets/key_actions.h"

#include <QShortcut>
#include <QWidget>

namespace varnmoor::gui {

void on_key(QWidget* widget, const QKeySequence& key, std::function<void()> action) {
  auto* shortcut = new QShortcut(key, widget);
  shortcut->setContext(Qt::WidgetShortcut);
  QObject::connect(shortcut, &QShortcut::activated, widget, std::move(action));
}

}  // namespace varnmoor::gui
