/*
 * Wraps fixed keys as a provider: region and profile are dropped, expiration stays unset, and the
 * inherited renew_after_expired answers false, so a refusal as expired is final.
 */
#include "stdlib_aws/credentials_provider.h"

namespace varnmoor {

AwsKeys keys_of(const Credentials& credentials) {
  return {.access_key_id = credentials.access_key_id,
          .secret_access_key = credentials.secret_access_key,
          .session_token = credentials.session_token,
          .expiration = std::nullopt};
}

std::shared_ptr<CredentialsProvider> static_credentials(const Credentials& credentials) {
  return std::make_shared<StaticCredentialsProvider>(keys_of(credentials));
}

}  // namespace varnmoor
