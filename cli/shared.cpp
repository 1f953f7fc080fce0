#include <algorithm>
#include <iostream>
#include <tuple>

#include "backends/provider_factory.h"
#include "commands.h"
#include "simulator/demo_credentials.h"
#include "util/file_io.h"

namespace varnmoor::cli {

void write_output(const std::optional<std::string>& path, const std::string& text) {
  if (path) {
    write_file_atomic(*path, text);
    return;
  }
  std::cout << text << std::flush;
  if (!std::cout) throw std::runtime_error("cannot write to standard output");
}

MigrationProject load_project_file(const std::string& path) {
  try {
    return MigrationProject::load(path);
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string(error.what()) + " (expected a project file written by Varnmoor)");
  }
}

void write_project(MigrationProject& project, const std::optional<std::string>& path) {
  if (path) {
    project.save(*path);
    return;
  }
  project.updated = now_epoch();
  write_output(std::nullopt, project.to_text());
}

std::vector<SourceServer> in_run_order(std::vector<SourceServer> servers) {
  std::stable_sort(servers.begin(), servers.end(), [](const SourceServer& a, const SourceServer& b) {
    return std::tie(a.wave, a.priority, a.hostname) < std::tie(b.wave, b.priority, b.hostname);
  });
  return servers;
}

std::shared_ptr<Provider> simulated_account(const std::string& region, double failure_rate, double speed) {
  return provider_factory("simulated", sim::demo_credentials(region),
                          ProviderOptions{.simulate_failure_rate = failure_rate, .speed = speed});
}

}  // namespace varnmoor::cli
