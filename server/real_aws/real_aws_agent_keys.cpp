// Keys for the replication agent installer: temporary, of one hour, never the
// operator's long-term keys (the installer takes them as flags, which other
// users of a host can see while it runs).
#include "real_aws/real_aws.h"

namespace varnmoor {

namespace {

constexpr const char* AGENT_KEYS_SECONDS = "3600";
constexpr const char* AGENT_SESSION_NAME = "varnmoor-agent-install";

Credentials keys_of(const Json& answer, const std::string& region) {
  const Json& keys = answer.at("Credentials");
  Credentials credentials;
  credentials.access_key_id = keys.value("AccessKeyId", "");
  credentials.secret_access_key = keys.value("SecretAccessKey", "");
  credentials.session_token = keys.value("SessionToken", "");
  credentials.region = region;
  if (!credentials.has_static_keys() || credentials.session_token.empty()) {
    throw AWSError("STS answered without temporary keys for the agent installer", "InvalidResponse");
  }
  return credentials;
}

}  // namespace

bool RealAWS::signs_with_temporary_keys() const {
  try {
    return !current_keys().session_token.empty();
  } catch (const std::exception&) {
    return false;  // the command only shows placeholders; the connection test tells what is wrong
  }
}

Credentials RealAWS::agent_installation_keys(const std::string& role_arn) {
  if (!role_arn.empty()) {
    return keys_of(wrapped("Agent installation role: ", [&] {
                     return sts()->assume_role(Json{{"RoleArn", role_arn},
                                                    {"RoleSessionName", AGENT_SESSION_NAME},
                                                    {"DurationSeconds", AGENT_KEYS_SECONDS}});
                   }),
                   region_);
  }
  const AwsKeys own = current_keys();
  if (!own.session_token.empty()) {
    // STS makes no session token of temporary keys: these are as short-lived as it gets.
    Credentials credentials;
    credentials.access_key_id = own.access_key_id;
    credentials.secret_access_key = own.secret_access_key;
    credentials.session_token = own.session_token;
    credentials.region = region_;
    return credentials;
  }
  return keys_of(wrapped("Agent installation keys: ",
                         [&] { return sts()->get_session_token(Json{{"DurationSeconds", AGENT_KEYS_SECONDS}}); }),
                 region_);
}

}  // namespace varnmoor
