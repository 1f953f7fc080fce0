// The Monitor tab's split between its table and the log, kept in the settings
// file as "monitor_splitter": the two heights in pixels.
#pragma once

#include "util/json.h"

class QSplitter;

namespace varnmoor::gui {

inline constexpr const char* SPLITTER_SETTING = "monitor_splitter";

// [table height, log height].
Json splitter_setting(const QSplitter& splitter);
// Applies a saved value; anything but two heights in range (a damaged or
// hand-edited file) leaves the split as it is.
void restore_splitter(QSplitter& splitter, const Json& value);

}  // namespace varnmoor::gui
