// Saving plus loading a project of 10,000 servers with 20 history entries each,
// against Python's json dump (same two-space form) plus load of the same file.
// Goal: no slower than the peer.
#include <cstdio>
#include <filesystem>

#include "../peer_timing.h"
#include "models/project.h"

namespace {

using namespace varnmoor;

constexpr int SERVER_COUNT = 10000;
constexpr int HISTORY = 20;
// The peer script has its own count of three rounds; the two must match for a like comparison.
constexpr int RUNS = 3;

// All values derive from the server and history indexes, so each call builds the same project.
MigrationProject make_project() {
  MigrationProject project;
  project.target.vpc_id = "vpc-0a1b2c3d4e5f60001";
  project.target.subnet_id = "subnet-0aaaa000000000001";
  project.target.security_group_id = "sg-0a1b2c3d4e5f60001";
  for (int i = 0; i < SERVER_COUNT; ++i) {
    SourceServer s;
    s.hostname = "host-" + std::to_string(i);
    // Splits the index into two octets: server 9999 gets 10.0.39.15.
    s.ip_address = "10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256);
    s.os_name = "RHEL";
    s.os_version = "8.8";
    s.cpus = 4;
    s.ram_gb = 16.0;
    s.disks = {{.name = "boot", .size_gb = 200, .boot = true, .mount = "/"},
               {.name = "data", .size_gb = 1000, .mount = "/u01"}};
    s.notes = "Critical - plan maintenance window";
    s.target_instance_type = "m6i.xlarge";
    // The offset of 100000 keeps the number at six digits for every index, so these ids all have
    // the same length.
    s.run.edit().mgn_source_server_id = "s-0sim" + std::to_string(100000 + i);
    s.run.edit().target_instance_ids = {"i-0sim" + std::to_string(200000 + i)};
    for (int h = 0; h < HISTORY; ++h) {
      // Entries are half a second apart and go up by 5 in progress, so the last (h = 19) is 9.5 s
      // after the first, at 95. The state index wraps after 13, so entries 14 to 19 repeat the
      // first six states.
      s.run.edit().history.push_back(Json{{"ts", 1765800000.123456 + i + h * 0.5},
                                          {"state", to_string(ServerState(h % 14))},
                                          {"detail", "step " + std::to_string(h) + " of the flow"},
                                          {"progress", h * 5.0}});
    }
    s.state = ServerState::COMPLETED;
    s.progress = 100.0;
    s.run.edit().started_at = 1765800000.5 + i;
    s.run.edit().finished_at = 1765800600.25 + i;
    project.servers.push_back(std::move(s));
  }
  return project;
}

// Loads the file named by its argument and dumps to a second path, so every round reads the same
// unchanged input. Closing the output falls inside the timed part, and the one printed number is
// what python_seconds parses.
const char* PEER_SCRIPT = R"(import json, sys, time
path = sys.argv[1]
out = path + '.peer'
best = None
for _ in range(3):
    start = time.perf_counter()
    with open(path, encoding='utf-8') as f:
        data = json.load(f)
    with open(out, 'w', encoding='utf-8') as f:
        json.dump(data, f, indent=2)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(best)
)";

}  // namespace

int main() {
  const auto folder = bench::scratch_folder("varnmoor-bench-project");
  const auto path = folder / "project.json";
  MigrationProject project = make_project();

  double save_best = 1e300, load_best = 1e300;
  std::size_t loaded_servers = 0;
  // The outer timing takes the fastest whole round, while save_best and load_best are each the
  // fastest of their own kind and may come from different rounds. Rounds of 30 + 50 and 40 + 35 ms
  // give 75 for the total, but 30 and 35 for the parts.
  const double ours = bench::best_seconds(RUNS, [&] {
    const double save = bench::best_seconds(1, [&] { project.save(path); });
    // The loaded project is a temporary, so destroying it is timed as part of the load.
    const double load = bench::best_seconds(1, [&] { loaded_servers = MigrationProject::load(path).servers.size(); });
    save_best = std::min(save_best, save);
    load_best = std::min(load_best, load);
  });
  const auto size_mb = double(std::filesystem::file_size(path)) / 1e6;
  // Has to come after the saves, whose last file is the peer's input, and before the folder is
  // removed.
  const double peer = bench::python_seconds(folder, PEER_SCRIPT, path);
  std::filesystem::remove_all(folder);

  std::printf("Project save + load, %d servers x %d history entries (%.1f MB), %zu servers read back\n", SERVER_COUNT,
              HISTORY, size_mb, loaded_servers);
  std::printf("  ours  (save + load):              %8.1f ms (best of %d; save %.1f ms, load %.1f ms)\n", ours * 1e3,
              RUNS, save_best * 1e3, load_best * 1e3);
  std::printf("  peer  (Python json.load + dump):  %8.1f ms (best of %d)\n", peer * 1e3, RUNS);
  // Below 1.00 means ours was faster: 80 ms against 100 ms prints 0.80. The ratio doesn't affect
  // the exit code.
  std::printf("  ours / peer = %.2f (goal: at most 1.00)\n", ours / peer);
  return 0;
}
