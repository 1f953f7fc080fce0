/*
 * Turns a splitter's pane sizes into a JSON array and applies such an array only after every entry
 * has passed its checks.
 */
#include "app/splitter_setting.h"

#include <QSplitter>

namespace varnmoor::gui {

namespace {
constexpr long long MAX_HEIGHT_PX = 100000;
}

Json splitter_setting(const QSplitter& splitter) {
  Json sizes = Json::array();
  for (int size : splitter.sizes()) sizes.push_back(size);
  return sizes;
}

void restore_splitter(QSplitter& splitter, const Json& value) {
  if (!value.is_array() || static_cast<int>(value.size()) != splitter.count()) return;
  QList<int> sizes;
  long long total = 0;
  for (const Json& size : value) {
    if (!size.is_number_integer()) return;
    // Range-checked as a 64-bit value before it is narrowed to int. One bad entry, as in [300,
    // -1], leaves the whole split untouched.
    const long long px = size.get<long long>();
    if (px < 0 || px > MAX_HEIGHT_PX) return;
    sizes << static_cast<int>(px);
    total += px;
  }
  if (total > 0) splitter.setSizes(sizes);  // all zero: a window closed before it was ever laid out
}

}  // namespace varnmoor::gui
