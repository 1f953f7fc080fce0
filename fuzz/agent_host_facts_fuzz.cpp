// Fuzzes the reading of a source host's prerequisite check output and of its
// installer's end lines with hostile answers. Besides the sanitizers' checks,
// the endpoints kept are few, short and printable, every verdict names its
// prerequisite, and the logged installer output stays bounded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "agent_rollout/host_facts.h"
#include "agent_rollout/installer_script.h"
#include "agent_rollout/prerequisites.h"
#include "fuzz_input.h"
#include "util/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnmoor::agent_rollout;
  using varnmoor::fuzz::require;
  const std::string_view text = varnmoor::fuzz::as_text(data, size);
  const HostFacts facts = parse_host_facts(text);
  require(facts.reach.size() <= MAX_REACH_FACTS, "reach facts are bounded");
  for (const auto& fact : facts.reach) {
    require(!fact.endpoint.empty() && fact.endpoint.size() <= 300, "endpoints are short");
    for (const char c : fact.endpoint) require(c > ' ' && c <= '~', "endpoints are printable");
  }
  const CheckSettings settings{agent_service_endpoints("us-east-1", std::nullopt), "https://example/installer"};
  for (const bool windows : {false, true}) {
    for (const auto& result : evaluate_prerequisites(facts, windows, settings)) {
      require(!result.name.empty(), "every verdict names its prerequisite");
    }
  }
  (void)parse_install_output(text);
  varnmoor::Credentials keys;
  keys.access_key_id = "ASIAFUZZ";
  keys.secret_access_key = "secret";
  const std::string logged = redact_installer_output(text, keys);
  require(logged.size() <= 3 * (MAX_LOGGED_OUTPUT + 3), "the logged output is bounded");
  require(varnmoor::is_valid_utf8(logged), "the logged output is UTF-8");
  return 0;
}
