#include "credentials/role_credentials.h"

#include <chrono>
#include <stdexcept>

#include "credentials/issued_keys.h"
#include "credentials_store/aws_shared_files.h"
#include "provider/aws_error.h"
#include "stdlib_aws/std_sts.h"

namespace varnmoor::credentials {

namespace {

constexpr std::size_t MAX_WEB_TOKEN_BYTES = 64 * 1024;

std::string session_name_of(const RoleSettings& role) {
  if (!role.session_name.empty()) return role.session_name;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // Gives a name such as "varnmoor-1700000000". Two calls within the same second get the same
  // name.
  return "varnmoor-" + std::to_string(seconds.count());
}

StdSTS sts_client(std::shared_ptr<CredentialsProvider> signer, const ChainContext& context) {
  // A copy, so the signer set on the next line does not reach the shared context.
  TransportOptions options = context.transport;
  options.credentials = std::move(signer);
  Credentials region_only;
  // The keys in this object stay unset; the signer travels in the options.
  region_only.region = context.region;
  return StdSTS(region_only, std::move(options));
}

std::string who(const RoleSettings& role) {
  return role.profile.empty() ? "the role " + role.role_arn
                              : "the role " + role.role_arn + " of profile '" + role.profile + "'";
}

AwsKeys keys_of_answer(const Json& answer, const RoleSettings& role) {
  return keys_from_json(answer["Credentials"], KeysShape::sts, "STS, assuming " + who(role) + ",");
}

Json role_request(const RoleSettings& role) {
  Json args = {{"RoleArn", role.role_arn}, {"RoleSessionName", session_name_of(role)}};
  // Sent as text, so 3600 goes out as "3600". When unset the argument is left out.
  if (role.duration_seconds) args["DurationSeconds"] = std::to_string(*role.duration_seconds);
  return args;
}

// An STS refusal keeps its code; the message says which role of which profile was refused.
template <class F>
Json asking_sts(const RoleSettings& role, F&& call) {
  try {
    return call();
  } catch (const AWSError& error) {
    // Only an AWSError is reworded; any other exception passes through unchanged.
    throw AWSError("assuming " + who(role) + " failed: " + error.what(), error.code());
  }
}

}  // namespace

AwsKeys assume_role(const std::shared_ptr<CredentialsProvider>& source, const RoleSettings& role,
                    const ChainContext& context) {
  Json args = role_request(role);
  if (!role.external_id.empty()) args["ExternalId"] = role.external_id;
  if (!role.mfa_serial.empty()) {
    // Tested before anything is sent, so a run without a prompt fails with a message naming the
    // profile and the device.
    if (!context.mfa_prompt) {
      throw std::runtime_error("the profile '" + role.profile + "' needs a code of the MFA device " + role.mfa_serial +
                               ", and there is no one to ask for it here");
    }
    args["SerialNumber"] = role.mfa_serial;
    // Asked for on every call, since an MFA code is good for one use.
    args["TokenCode"] = context.mfa_prompt(role.profile, role.mfa_serial);
  }
  const StdSTS sts = sts_client(source, context);
  return keys_of_answer(asking_sts(role, [&] { return sts.assume_role(args); }), role);
}

AwsKeys assume_role_with_web_identity(const RoleSettings& role, const std::string& token_file,
                                      const ChainContext& context) {
  // Sent exactly as the file holds it, as the AWS command line sends it.
  const std::string token = credentials_store::read_shared_file(token_file);
  if (token.empty()) {
    throw std::runtime_error("the web identity token file " + token_file + " (for " + who(role) +
                             ") is missing or empty");
  }
  if (token.size() > MAX_WEB_TOKEN_BYTES) {
    throw std::runtime_error("the web identity token file " + token_file + " is larger than any token");
  }
  Json args = role_request(role);
  args["WebIdentityToken"] = token;
  const StdSTS sts = sts_client(std::make_shared<AnonymousCredentialsProvider>(), context);
  return keys_of_answer(asking_sts(role, [&] { return sts.assume_role_with_web_identity(args); }), role);
}

}  // namespace varnmoor::credentials
