/*
 * Registers one window-wide Find shortcut, owned by the window. Its handler reads the current tab
 * and the focus widget at each press, so nothing has to be updated when tabs change, and on a tab
 * without a table the key does nothing.
 */
#include "app/find_keys.h"

#include <QApplication>
#include <QShortcut>

#include "app/migration_app.h"
#include "tabs/inventory_tab.h"
#include "tabs/monitor_tab.h"
#include "tabs/plan_tab.h"
#include "widgets/log_filter_bar.h"
#include "widgets/table_filter_bar.h"

namespace varnmoor::gui {

namespace {

// The equality test is needed because isAncestorOf() is false for the widget itself.
bool within(const QWidget* widget, const QWidget* container) {
  return widget && container && (widget == container || container->isAncestorOf(widget));
}

}  // namespace

void install_find_keys(MigrationApp& app) {
  auto* find = new QShortcut(QKeySequence::Find, &app);
  QObject::connect(find, &QShortcut::activated, &app, [&app] {
    const QWidget* focus = QApplication::focusWidget();
    // A null focus widget fails within() and falls through to the table filters.
    if (app.nb->currentWidget() == app.tab_mon &&
        (within(focus, app.log_text) || within(focus, app.tab_mon->log_tools))) {
      app.tab_mon->log_tools->focus_find();
      return;
    }
    const std::pair<QWidget*, TableFilterBar*> tables[] = {
        {app.tab_inv, app.tab_inv->inv_filter}, {app.tab_plan, app.tab_plan->plan_filter}, {app.tab_mon, app.tab_mon->mon_filter}};
    for (const auto& [tab, bar] : tables) {
      if (app.nb->currentWidget() == tab) bar->focus_filter();
    }
  });
}

}  // namespace varnmoor::gui
