// The run journal at 1,000 and 10,000 servers: what keeping the project on
// disk costs. Two measurements per fleet size:
//   - the writer thread's share of one core at the 1-second flush: the 200
//     servers in flight (a live run's concurrency) change once per 1-second
//     poll and workers make two barriers a second (requests that create
//     something), for 20 seconds; with the on-disk lag of a change nobody waits
//     for (an upper bound: until the second write after it has ended). At
//     1,000 servers also every server changing every second, as before.
//     Goal: at most 5 % of one core.
//   - the bytes written to the project file and its journal over a whole run
//     against the final project's size: every server goes through its steps
//     (state changes with history, ids, a barrier before each of its four
//     creating requests), 200 at once, at 50 times a 1-second poll's pace with
//     the flush interval scaled alike. Goal: at most 10 times the final size.
// Each beside the whole-file writing the journal replaced (every write a
// compaction), where that is cheap enough to run.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "models/project_journal.h"
#include "orchestrator/run_journal.h"

namespace {

using namespace varnmoor;
using Clock = std::chrono::steady_clock;

constexpr int WORKER_COUNT = 8;
constexpr int SECONDS = 20;
constexpr int HISTORY = 12;
constexpr int CONCURRENCY = 200;

enum class Writing { journal, whole_file };

const char* name_of(Writing writing) { return writing == Writing::journal ? "journal" : "whole file"; }

RunJournalOptions options_for(Writing writing, std::chrono::milliseconds interval) {
  RunJournalOptions options{.interval = interval};
  if (writing == Writing::whole_file) {
    options.compact_share = 0.0;  // every write is a compaction
    options.compact_floor_bytes = 0;
  }
  return options;
}

// A fleet in the middle of a run: every server with its ids and a history.
MigrationProject make_project(int server_count) {
  MigrationProject project;
  project.target.vpc_id = "vpc-0a1b2c3d4e5f60001";
  project.target.subnet_id = "subnet-0aaaa000000000001";
  project.target.security_group_id = "sg-0a1b2c3d4e5f60001";
  project.target.import_bucket = "images";
  for (int i = 0; i < server_count; ++i) {
    SourceServer s;
    s.hostname = "host-" + std::to_string(i);
    s.ip_address = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    s.os_name = "RHEL";
    s.cpus = 4;
    s.ram_gb = 16.0;
    s.disks = {{.name = "boot", .size_gb = 200, .boot = true, .mount = "/"},
               {.name = "data", .size_gb = 1000, .mount = "/u01"}};
    s.target_instance_type = "m6i.xlarge";
    s.run.edit().mgn_source_server_id = "s-0" + std::to_string(100000 + i);
    s.run.edit().mgn_job_ids = {"mgnjob-" + std::to_string(i)};
    s.run.edit().client_tokens["RunInstances"] = "run-0123456789ab-RunInstances-" + std::to_string(i);
    for (int h = 0; h < HISTORY; ++h) {
      s.run.edit().history.push_back(Json{{"ts", 1765800000.123456 + i + h * 0.5},
                                          {"state", to_string(ServerState(h % 13))},
                                          {"detail", "step " + std::to_string(h) + " of the flow"},
                                          {"progress", h * 5.0}});
    }
    s.state = ServerState::REPLICATING;
    s.progress = 30.0;
    project.servers.push_back(std::move(s));
  }
  return project;
}

// CPU seconds the thread named `name` has used (from /proc); 0 when not found.
double thread_cpu_seconds(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string thread_name;
    std::getline(comm, thread_name);
    if (thread_name != name) continue;
    std::ifstream stat(task.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t after_name = text.rfind(')');
    std::vector<std::string> fields;
    std::size_t at = after_name + 2;
    while (at < text.size()) {
      const std::size_t space = text.find(' ', at);
      fields.push_back(text.substr(at, space - at));
      if (space == std::string::npos) break;
      at = space + 1;
    }
    // Fields from the state on: utime and stime are the 12th and 13th.
    const double ticks = std::stod(fields.at(11)) + std::stod(fields.at(12));
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return 0.0;
}

// One phase: `changing` servers change once per `poll_seconds`.
void run_phase(const std::filesystem::path& file, const std::vector<SourceServer>& servers, MigrationProject project,
               int poll_seconds, int changing, Writing writing) {
  RunJournal journal(std::move(project), file, options_for(writing, std::chrono::milliseconds(1000)));
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < WORKER_COUNT; ++w) {
    workers.emplace_back([&, w] {
      std::vector<SourceServer> mine;
      for (int i = w; i < changing; i += WORKER_COUNT) mine.push_back(servers[static_cast<std::size_t>(i)]);
      auto next = Clock::now();
      const std::size_t slices = static_cast<std::size_t>(poll_seconds) * 4;  // changes spread over the poll
      for (std::size_t tick = 0; !stop.load(); ++tick) {
        for (std::size_t i = tick % slices; i < mine.size(); i += slices) {
          SourceServer& s = mine[i];
          s.progress = std::min(99.0, s.progress + 0.1);
          s.run.edit().status_detail = "Replicating - " + std::to_string(tick);
          journal.record(s);
        }
        // Two barriers a second in all: a creating request of some server.
        if (tick % (WORKER_COUNT / 2) == 0) journal.make_durable(mine.front().uid());
        next += std::chrono::milliseconds(250);
        std::this_thread::sleep_until(next);
      }
    });
  }

  // The lag of a change nobody waits for, sampled on a server of its own.
  SourceServer probe = servers.front();
  probe.hostname = "probe";
  double worst_lag = 0.0;
  double total_lag = 0.0;
  int samples = 0;
  const auto start = Clock::now();
  const double cpu_before = thread_cpu_seconds("run-journal");
  while (Clock::now() - start < std::chrono::seconds(SECONDS)) {
    const auto writes_before = journal.writes();
    const auto recorded = Clock::now();
    probe.notes = "probe " + std::to_string(samples);
    journal.record(probe);
    while (journal.writes() < writes_before + 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const double lag = std::chrono::duration<double>(Clock::now() - recorded).count();
    worst_lag = std::max(worst_lag, lag);
    total_lag += lag;
    ++samples;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu = thread_cpu_seconds("run-journal") - cpu_before;
  const auto writes = journal.writes();
  stop = true;
  for (auto& worker : workers) worker.join();

  const RunJournalStats stats = journal.stats();
  std::printf("  %-10s  %d of %zu servers change every %d s, 2 barriers/s, %.0f s: writer CPU %.2f %% of one core "
              "(goal: at most 5 %%); %.2f writes/s, %llu compactions; project %.2f MiB; on-disk lag mean %.3f s, "
              "worst %.3f s\n",
              name_of(writing), changing, servers.size(), poll_seconds, elapsed, cpu / elapsed * 100.0,
              static_cast<double>(writes) / elapsed, static_cast<unsigned long long>(stats.compactions),
              static_cast<double>(std::filesystem::file_size(file)) / (1 << 20), total_lag / samples, worst_lag);
}

// A fleet before its run: inventory and plan only.
MigrationProject fresh_project(int server_count) {
  MigrationProject project = make_project(server_count);
  for (auto& s : project.servers) {
    s.run = {};
    s.state = ServerState::PLANNED;
    s.progress = 0.0;
  }
  return project;
}

// One server's run, step by step: a barrier before each creating request,
// history at each state change, progress in between.
constexpr int STEPS = 16;
void take_step(SourceServer& s, int step, int index) {
  static const ServerState STATES[] = {ServerState::AGENT_INSTALLING, ServerState::REPLICATING,
                                       ServerState::REPLICATION_READY, ServerState::TESTING,
                                       ServerState::TEST_PASSED, ServerState::CUTTING_OVER,
                                       ServerState::CUTOVER_FINALIZING, ServerState::COMPLETED};
  if (step % 2 == 0) {
    s.record(STATES[step / 2], "step " + std::to_string(step) + " of the flow", step * 100.0 / STEPS);
  } else {
    s.progress = step * 100.0 / STEPS;
    s.run.edit().status_detail = "polling - " + std::to_string(step);
  }
  const std::string id = std::to_string(100000 + index);
  if (step == 1) s.run.edit().mgn_source_server_id = "s-0" + id;
  if (step == 5) s.run.edit().mgn_job_ids.push_back("mgnjob-t" + id);
  if (step == 7) s.run.edit().target_instance_ids.push_back("i-0t" + id);
  if (step == 11) s.run.edit().mgn_job_ids.push_back("mgnjob-c" + id);
  if (step == 13) s.run.edit().target_instance_ids.push_back("i-0c" + id);
}
bool creates(int step) { return step == 2 || step == 4 || step == 10 || step == 14; }

// A whole run: the bytes written against the final project's size.
void run_fleet(const std::filesystem::path& file, int server_count, Writing writing) {
  // A 1-second poll and interval at 50 times the pace: the same writes, coalesced alike.
  constexpr auto POLL = std::chrono::milliseconds(20);
  const MigrationProject project = fresh_project(server_count);
  const auto start = Clock::now();
  RunJournalStats stats;
  {
    RunJournal journal(project, file, options_for(writing, POLL));
    std::vector<std::thread> workers;
    for (int w = 0; w < CONCURRENCY; ++w) {
      workers.emplace_back([&, w] {
        auto next = Clock::now();
        for (int i = w; i < server_count; i += CONCURRENCY) {
          SourceServer s = project.servers[static_cast<std::size_t>(i)];
          for (int step = 0; step < STEPS; ++step) {
            take_step(s, step, i);
            if (creates(step)) s.run.edit().client_tokens["step-" + std::to_string(step)] = "run-1-" + std::to_string(i);
            journal.record(s);
            if (creates(step)) journal.make_durable(s.uid());
            next += POLL;
            std::this_thread::sleep_until(next);
          }
        }
      });
    }
    for (auto& worker : workers) worker.join();
    journal.flush();
    stats = journal.stats();
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  const auto final_size = static_cast<double>(std::filesystem::file_size(file));
  const double written = static_cast<double>(stats.project_bytes + stats.journal_bytes);
  std::printf("  %-10s  a run of %d servers, %d at once, %d steps each (%.1f s): project %.1f MiB + journal %.1f MiB "
              "= %.1f MiB written in %llu writes (%llu compactions), %.2f times the final %.2f MiB (goal: at most 10)%s\n",
              name_of(writing), server_count, CONCURRENCY, STEPS, elapsed,
              static_cast<double>(stats.project_bytes) / (1 << 20), static_cast<double>(stats.journal_bytes) / (1 << 20),
              written / (1 << 20), static_cast<unsigned long long>(stats.writes),
              static_cast<unsigned long long>(stats.compactions), written / final_size, final_size / (1 << 20),
              std::filesystem::exists(journal_path_of(file)) ? "; a journal was left" : "");
}

}  // namespace

int main() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "varnmoor-bench-journal";
  std::filesystem::create_directories(folder);
  for (const int server_count : {1000, 10000}) {
    const MigrationProject project = make_project(server_count);
    std::printf("run journal, %d servers\n", server_count);
    for (const Writing writing : {Writing::journal, Writing::whole_file}) {
      run_phase(folder / "fleet.json", project.servers, project, 1, CONCURRENCY, writing);
    }
    if (server_count == 1000) {
      for (const Writing writing : {Writing::journal, Writing::whole_file}) {
        run_phase(folder / "fleet.json", project.servers, project, 1, server_count, writing);
      }
    }
    // The whole-file run at 10,000 would write tens of GB.
    for (const Writing writing : {Writing::journal, Writing::whole_file}) {
      if (writing == Writing::whole_file && server_count > 1000) continue;
      run_fleet(folder / "run.json", server_count, writing);
    }
  }
  std::filesystem::remove_all(folder);
  return 0;
}
