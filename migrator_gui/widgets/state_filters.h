// The entries of the tables' state chooser: a label and which servers it shows.
//
// One entry a line: a new kind of state (servers held between phases) is one
// more row in the table of state_filters.cpp.
#pragma once

#include <QString>
#include <span>

#include "models/source_server.h"

namespace varnmoor::gui {

struct StateFilter {
  const char* label;
  bool (*shows)(const SourceServer& server);
};

// "All" first; then the entries in the chooser's order.
std::span<const StateFilter> state_filters();
// The entry labelled `label`; nullptr when there is none.
const StateFilter* state_filter_named(const QString& label);

}  // namespace varnmoor::gui
