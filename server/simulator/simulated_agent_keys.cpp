#include "simulator/simulated_aws.h"
#include "util/random.h"

namespace varnmoor {

Credentials SimulatedAWS::agent_installation_keys(const std::string& role_arn) {
  require_creds();
  journal(role_arn.empty() ? std::string("sts.get_session_token(3600)") : "sts.assume_role(" + role_arn + ", 3600)");
  Credentials keys;
  keys.access_key_id = "ASIASIM" + uuid4_hex().substr(0, 13);
  keys.secret_access_key = uuid4_hex() + uuid4_hex();
  keys.session_token = "sim-session-" + uuid4_hex();
  keys.region = credentials_.region;
  return keys;
}

}  // namespace varnmoor
