// A one-line run status on a terminal's standard error, redrawn in place.
//
// Without a terminal it draws nothing. Call clear() before writing anything
// else to the terminal; the next redraw() brings the line back.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include "models/source_server.h"

namespace varnmoor::cli {

class ProgressLine {
 public:
  // `total` servers take part in the run.
  ProgressLine(bool enabled, std::size_t total) : enabled_(enabled), total_(total) {}

  void update(const SourceServer& server);
  // Redraws at most ten times a second unless `force`.
  void redraw(bool force = false);
  void clear();

 private:
  struct Status {
    ServerState state;
    double progress;
  };
  bool enabled_;
  std::size_t total_;
  std::map<std::string, Status> servers_;
  std::string latest_;  // "host: state 45%" of the last change
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_draw_{};
};

}  // namespace varnmoor::cli
