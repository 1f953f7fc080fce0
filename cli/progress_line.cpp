/*
 * Keeps the latest state and progress of each server and draws one summary of them on standard
 * error with terminal control codes. update() only records; nothing appears until redraw(), and
 * clear() wipes the line only if one is showing.
 */
#include "progress_line.h"

#include <cstdio>

#include <fmt/format.h>

#include "util/number_format.h"

namespace varnmoor::cli {

void ProgressLine::update(const SourceServer& server) {
  servers_[server.uid()] = {server.state, server.progress};
  latest_ = fmt::format("{}: {} {}%", server.hostname, to_string(server.state), format_fixed(server.progress, 0));
}

void ProgressLine::redraw(bool force) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - last_draw_ < std::chrono::milliseconds(100)) return;
  last_draw_ = now;
  std::size_t ended = 0;
  std::size_t active = 0;
  double progress_sum = 0.0;
  for (const auto& [uid, status] : servers_) {
    if (is_terminal(status.state)) {
      ++ended;
      progress_sum += 100.0;
    } else {
      if (!is_idle(status.state)) ++active;
      progress_sum += status.progress;
    }
  }
  // Servers not yet updated count as 0: of 4, one ended and one at 60% give 160 / 4 = 40%. A run
  // of none shows 100%.
  const double overall = total_ == 0 ? 100.0 : progress_sum / double(total_);
  std::string line = fmt::format("[{}/{} ended, {} active, {}%] {}", ended, total_, active,
                                 format_fixed(overall, 0), latest_);
  if (line.size() > 100) line.resize(100);
  std::fprintf(stderr, "\r\x1b[K%s", line.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ProgressLine::clear() {
  if (!enabled_ || !shown_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  shown_ = false;
}

}  // namespace varnmoor::cli
