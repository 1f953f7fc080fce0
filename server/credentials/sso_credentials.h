// Keys of a single sign-on role: the access token that `aws sso login` left
// in ~/.aws/sso/cache/<SHA-1 of the session name or start URL>.json is
// exchanged through the portal's GetRoleCredentials. Logging in is the AWS
// command line's job: a missing, unreadable or expired token, or one the
// portal refuses, is an SsoLoginNeeded error that says to run
// "aws sso login --profile NAME".
#pragma once

#include <stdexcept>
#include <string>

#include "credentials/chain_context.h"
#include "stdlib_aws/credentials_provider.h"

namespace varnmoor::credentials {

class SsoLoginNeeded : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct SsoSettings {
  std::string profile;
  std::string session_name;  // of an sso_session section; empty for the older keys
  std::string start_url;
  std::string region;        // of the portal
  std::string account_id;
  std::string role_name;
};

// The cache file's name: the lower-case hex SHA-1 of the session name, or of
// the start URL when there is no session, and ".json".
std::string sso_cache_file_name(const SsoSettings& sso);

AwsKeys sso_role_keys(const SsoSettings& sso, const ChainContext& context);

}  // namespace varnmoor::credentials
