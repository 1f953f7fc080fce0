/*
 * Words the operator's selection as one line, with the count, the tab and the first few host names
 * looked up by uid in the inventory.
 */
#include "app/selection.h"

#include <algorithm>

#include "app/inventory_map.h"
#include "constants.h"

namespace varnmoor::gui {

namespace {

constexpr std::size_t NAMED_HOSTS = 5;
constexpr qsizetype HOST_NAME_CHARS = 64;  // a host name from a file may be any length

QString shown_host(const std::string& hostname) {
  const QString name = qs(hostname);
  if (name.size() <= HOST_NAME_CHARS) return name;
  // The ellipsis takes one place of the limit: a name of 70 characters shows 63 and the ellipsis,
  // 64 in all.
  return name.left(HOST_NAME_CHARS - 1) + QChar(0x2026);
}

}  // namespace

QString describe_selection(const Selection& selection, const InventoryMap& servers) {
  if (selection.uids.empty() || selection.tab == SelectionTab::None) return {};
  const std::size_t count = selection.uids.size();
  QStringList names;
  for (std::size_t i = 0; i < std::min(count, NAMED_HOSTS); ++i) {
    const SourceServer* server = servers.find(selection.uids[i]);
    // A server missing from the inventory is shown by its uid, so the names still add up to the
    // count.
    names << (server ? shown_host(server->hostname) : shown_host(selection.uids[i]));
  }
  QString text = QString::number(count) + (count == 1 ? QStringLiteral(" server") : QStringLiteral(" servers")) +
                 QStringLiteral(" selected on the ") +
                 (selection.tab == SelectionTab::Inventory ? QStringLiteral("Inventory") : QStringLiteral("Plan")) +
                 QStringLiteral(" tab: ") + names.join(QStringLiteral(", "));
  // Exactly five servers are all named and get no tail; six end in "and 1 more".
  if (count > NAMED_HOSTS) text += QStringLiteral(" and ") + QString::number(count - NAMED_HOSTS) + QStringLiteral(" more");
  return text;
}

}  // namespace varnmoor::gui
