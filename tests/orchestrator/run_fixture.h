// Runs batches through the engine against the simulated account and collects
// what the engine reported.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "orchestrator/orchestrator.h"
#include "sim_fixture.h"

namespace varnmoor::testing {

struct RunResult {
  std::vector<Event> events;

  // The last snapshot of each server, by uid.
  Json final_snapshot(const std::string& uid) const {
    Json last;
    for (const auto& event : events) {
      if (event.kind == "server" && event.server_uid == uid) last = event.data();
    }
    return last;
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
      if (event.kind == "log" && (server == "*" || event.log_record().server == server)) {
        lines.push_back(event.log_record().message);
      }
    }
    return lines;
  }
  std::vector<std::string> log_levels() const {
    std::vector<std::string> levels;
    for (const auto& event : events) {
      if (event.kind == "log") levels.push_back(event.log_record().level);
    }
    return levels;
  }
  int count(const std::string& kind) const {
    int n = 0;
    for (const auto& event : events) n += event.kind == kind;
    return n;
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
