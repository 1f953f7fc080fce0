// Runs batches through the engine against the simulated account and collects
// what the engine reported.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "orchestrator/orchestrator.h"
#include "sim_fixture.h"

namespace varnmoor::testing {

// The record of a log event, the snapshot of a server event; null for other events.
inline const LogRecord* log_of(const Event& event) {
  const auto* line = std::get_if<LogEvent>(&event);
  return line ? &line->record : nullptr;
}
inline const SourceServer* snapshot_of(const Event& event) {
  const auto* changed = std::get_if<ServerEvent>(&event);
  return changed ? &changed->snapshot : nullptr;
}

struct RunResult {
  std::vector<Event> events;

  // The last snapshot of each server, by uid, in its map form.
  Json final_snapshot(const std::string& uid) const {
    const SourceServer* last = nullptr;
    for (const auto& event : events) {
      if (const SourceServer* snapshot = snapshot_of(event); snapshot && snapshot->uid() == uid) last = snapshot;
    }
    return last ? last->to_dict() : Json();
  }
  // (state, progress) of every history entry of the final snapshot.
  std::vector<std::pair<std::string, double>> milestones(const std::string& uid) const {
    std::vector<std::pair<std::string, double>> result;
    const Json snapshot = final_snapshot(uid);
    for (const auto& entry : snapshot["history"]) result.emplace_back(entry["state"], entry["progress"]);
    return result;
  }
  std::vector<std::string> log_lines(const std::string& server = "*") const {
    std::vector<std::string> lines;
    for (const auto& event : events) {
      const LogRecord* line = log_of(event);
      if (line && (server == "*" || line->server == server)) lines.push_back(line->message);
    }
    return lines;
  }
  std::vector<std::string> log_levels() const {
    std::vector<std::string> levels;
    for (const auto& event : events) {
      if (const LogRecord* line = log_of(event)) levels.push_back(line->level);
    }
    return levels;
  }
  // How many events of type E the run reported.
  template <typename E>
  int count() const {
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [](const Event& event) { return std::holds_alternative<E>(event); }));
  }
};

// Starts the batch, waits for the run to end and drains the queue.
inline RunResult run_batch(Orchestrator& engine, const std::vector<SourceServer>& servers) {
  engine.start(servers);
  engine.wait();
  return RunResult{engine.events().drain()};
}

inline SourceServer planned(const std::string& host, MigrationMethod method, double disk_gb = 40.0) {
  SourceServer server = make_server(host, disk_gb);
  server.method = method;
  server.target_instance_type = "m5.large";
  if (method == MigrationMethod::VMIE) server.image_path = "/images/" + host + ".ova";
  return server;
}

inline OrchestratorOptions run_options(int concurrency = 3) {
  OrchestratorOptions options;
  options.target = complete_target();
  options.concurrency = concurrency;
  return options;
}

}  // namespace varnmoor::testing
