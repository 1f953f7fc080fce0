// The run journal at 1,000 servers: what keeping the project on disk costs.
// Workers record a change of every server once per poll, in two phases of 20
// seconds: a live run's 5-second poll, then 1-second polls (five times the
// usual rate), and make two barriers a second (requests that create
// something: a fleet of 1,000 sends about six each over an hour-long wave,
// under two a second). Prints
// the writer thread's share of one core, the writes and their duration, and the
// on-disk lag of a change nobody waits for (an upper bound: until the second
// write after it has ended). Goal: at most 5 % of one core.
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

#include "orchestrator/run_journal.h"

namespace {

using namespace varnmoor;
using Clock = std::chrono::steady_clock;

constexpr int SERVER_COUNT = 1000;
constexpr int WORKER_COUNT = 8;
constexpr int SECONDS = 20;
constexpr int HISTORY = 12;

MigrationProject make_project() {
  MigrationProject project;
  project.target.vpc_id = "vpc-0a1b2c3d4e5f60001";
  project.target.subnet_id = "subnet-0aaaa000000000001";
  project.target.security_group_id = "sg-0a1b2c3d4e5f60001";
  project.target.import_bucket = "images";
  for (int i = 0; i < SERVER_COUNT; ++i) {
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

// One phase: every server changes once per `poll_seconds`.
void run_phase(const std::filesystem::path& file, const std::vector<SourceServer>& servers, MigrationProject project,
               int poll_seconds) {
  RunJournal journal(std::move(project), file);
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int w = 0; w < WORKER_COUNT; ++w) {
    workers.emplace_back([&, w] {
      std::vector<SourceServer> mine;
      for (int i = w; i < SERVER_COUNT; i += WORKER_COUNT) mine.push_back(servers[static_cast<std::size_t>(i)]);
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

  std::printf("every server changes every %d s (%d changes/s), 2 barriers/s, %.0f s\n", poll_seconds,
              SERVER_COUNT / poll_seconds, elapsed);
  std::printf("  project file        %.2f MiB\n", static_cast<double>(std::filesystem::file_size(file)) / (1 << 20));
  std::printf("  writes              %llu (%.2f per second)\n", static_cast<unsigned long long>(writes),
              static_cast<double>(writes) / elapsed);
  std::printf("  writer CPU          %.2f s = %.2f %% of one core (goal: at most 5 %%)\n", cpu, cpu / elapsed * 100.0);
  std::printf("  on-disk lag         mean %.3f s, worst %.3f s (upper bound: until the second write after)\n",
              total_lag / samples, worst_lag);
}

}  // namespace

int main() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "varnmoor-bench-journal";
  std::filesystem::create_directories(folder);
  const MigrationProject project = make_project();
  std::printf("run journal, %d servers\n", SERVER_COUNT);
  for (const int poll_seconds : {5, 1}) run_phase(folder / "fleet.json", project.servers, project, poll_seconds);
  std::filesystem::remove_all(folder);
  return 0;
}
