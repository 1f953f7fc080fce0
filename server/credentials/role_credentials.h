// Keys of an assumed role: STS AssumeRole signed with the source's keys (with
// an MFA code when the role asks for one), or AssumeRoleWithWebIdentity with
// a token read from a file, sent unsigned.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "credentials/chain_context.h"
#include "stdlib_aws/credentials_provider.h"

namespace varnmoor::credentials {

struct RoleSettings {
  std::string profile;  // for messages: whose role this is
  std::string role_arn;
  std::string session_name;  // a generated one when empty
  std::string external_id;
  std::string mfa_serial;
  std::optional<int> duration_seconds;
};

// Throws an AWSError from STS, or std::runtime_error naming the profile.
AwsKeys assume_role(const std::shared_ptr<CredentialsProvider>& source, const RoleSettings& role,
                    const ChainContext& context);

// `token_file` is read anew at every call (the token is renewed outside).
AwsKeys assume_role_with_web_identity(const RoleSettings& role, const std::string& token_file,
                                      const ChainContext& context);

}  // namespace varnmoor::credentials
