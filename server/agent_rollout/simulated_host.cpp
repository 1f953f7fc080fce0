/*
 * Plays the source hosts by printing the lines a real host's check or install script would print,
 * so the ordinary parsing and evaluation run on them unchanged. The connector builds a new host
 * for each connection and derives its shortfall from the uid, so separate connections to one
 * server agree. A shortfall shows only in the reported facts.
 */
#include "agent_rollout/simulated_host.h"

#include <functional>

#include "agent_rollout/installer_script.h"

namespace varnmoor::agent_rollout {

namespace {

enum class Shortfall { NONE, NO_ROOT, FULL_TMP, NO_REACH, NO_DOWNLOAD };

class SimulatedHost final : public AgentHost {
 public:
  SimulatedHost(const SourceServer& server, const std::vector<ServiceEndpoint>& endpoints, Shortfall shortfall)
      : windows_(server.is_windows()), endpoints_(endpoints), shortfall_(shortfall) {}

  CommandOutput run_script(const std::string& script) override {
    CommandOutput output;
    output.exit_status = 0;
    // The script is never run, only searched for the install marker. An install always succeeds,
    // since a shortfall is meant to stop the host at the check.
    if (script.find(INSTALL_MARKER) != std::string::npos) {
      output.out = "Installation finished. The agent registers with the service.\n" + std::string(INSTALL_MARKER) +
                   " download ok\n" + std::string(INSTALL_MARKER) + " exit 0\n";
      return output;
    }
    const auto fact = [&output](const std::string& text) {
      output.out += std::string(FACT_MARKER) + " " + text + "\n";
    };
    if (shortfall_ == Shortfall::NO_ROOT) {
      fact("privilege none");
    } else {
      fact(windows_ ? "privilege admin" : "privilege root");
    }
    if (windows_) {
      fact("free_system_kb 41943040");
    } else {
      fact("free_root_kb 20971520");
      // 1024 KB is 1 MB, far below the 512 MB the check asks for; the healthy value is 4 GB.
      fact(shortfall_ == Shortfall::FULL_TMP ? "free_tmp_kb 1024" : "free_tmp_kb 4194304");
      fact("python yes");
    }
    fact("free_memory_kb 2097152");
    for (const auto& endpoint : endpoints_) {
      fact("reach " + endpoint.label() + (shortfall_ == Shortfall::NO_REACH ? " no" : " yes"));
    }
    fact(shortfall_ == Shortfall::NO_DOWNLOAD ? "download no" : "download yes");
    fact("end");
    return output;
  }

 private:
  bool windows_;
  std::vector<ServiceEndpoint> endpoints_;
  Shortfall shortfall_;
};

// The same hosts fail on every rehearsal: the choice comes from the uid.
Shortfall shortfall_for(const SourceServer& server, double failure_rate) {
  if (failure_rate <= 0.0) return Shortfall::NONE;
  const std::size_t hash = std::hash<std::string>{}(server.uid());
  // The remainder decides whether a host fails and the quotient decides how. At a rate of 0.1, a
  // hash of 2042 gives 42, below 100, so the host fails; 2042 / 1000 is 2, which picks NO_REACH.
  if (static_cast<double>(hash % 1000) >= failure_rate * 1000.0) return Shortfall::NONE;
  constexpr Shortfall KINDS[] = {Shortfall::NO_ROOT, Shortfall::FULL_TMP, Shortfall::NO_REACH, Shortfall::NO_DOWNLOAD};
  Shortfall kind = KINDS[(hash / 1000) % 4];
  // A Windows host reports no free_tmp_kb, so FULL_TMP would change nothing there.
  if (server.is_windows() && kind == Shortfall::FULL_TMP) kind = Shortfall::NO_REACH;
  return kind;
}

}  // namespace

AgentHostConnector simulated_connector(std::vector<ServiceEndpoint> endpoints, double failure_rate) {
  return [endpoints = std::move(endpoints), failure_rate](const SourceServer& server,
                                                          const HostLogins&) -> std::unique_ptr<AgentHost> {
    return std::make_unique<SimulatedHost>(server, endpoints, shortfall_for(server, failure_rate));
  };
}

}  // namespace varnmoor::agent_rollout
