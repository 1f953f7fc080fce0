#include "backends/provider_factory.h"

#include <algorithm>
#include <cctype>

#include "simulator/simulated_aws.h"

namespace varnmoor {

bool is_simulated_mode(const std::string& mode) {
  std::string word = mode.empty() ? "simulated" : mode;
  std::transform(word.begin(), word.end(), word.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return word == "simulated" || word == "simulation" || word == "demo" || word == "offline";
}

std::shared_ptr<Provider> provider_factory(const std::string& mode, const Credentials& credentials,
                                           ProviderOptions options) {
  if (is_simulated_mode(mode)) {
    return std::make_shared<SimulatedAWS>(
        credentials, SimulatorOptions{.failure_rate = options.simulate_failure_rate, .speed = options.speed});
  }
  throw AWSError("Live AWS mode is not available in this build; switch to simulated mode.", "LiveModeUnavailable");
}

}  // namespace varnmoor
