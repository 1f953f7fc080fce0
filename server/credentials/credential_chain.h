// The credentials chain of the AWS command line, for both programs.
//
// A named profile (--profile, or one chosen in the window) is the only source
// asked. Without one, the first source that has credentials wins: the
// environment's keys (AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY,
// AWS_SESSION_TOKEN); a web identity (AWS_ROLE_ARN with
// AWS_WEB_IDENTITY_TOKEN_FILE); the profile of AWS_PROFILE, or "default"; the
// container credentials endpoint; the instance metadata service; last the
// window's saved credentials.
//
// A profile gives keys by the first of: role_arn (with web_identity_token_file,
// source_profile or credential_source; external_id, role_session_name,
// duration_seconds, mfa_serial), single sign-on (sso_session or the older
// sso_start_url keys), static keys, credential_process. Keys that expire sit
// behind one RefreshingProvider per source, so a role's MFA code is asked for
// once per lifetime of its keys, not per request.
//
// Resolving reads files and the environment only; keys are first fetched by
// prime(), so that a failure (a cycle, a missing source, a failing process,
// an expired sign-on) is reported before anything is sent to the account.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "credentials/chain_context.h"
#include "credentials_store/aws_shared_files.h"
#include "models/records.h"
#include "stdlib_aws/credentials_provider.h"

namespace varnmoor::credentials {

// Where the name of the profile in use came from.
enum class ProfileOrigin {
  DEFAULT,       // nothing named one: "default"
  COMMAND_LINE,  // the --profile option
  AWS_PROFILE,   // the environment variable
  WINDOW,        // the profile chosen on the window's connection tab
};

// How messages name the origin: "--profile", "AWS_PROFILE", "the window";
// "default" for the default profile.
std::string to_string(ProfileOrigin origin);

// The profile whose settings (region, endpoints, certificates) apply.
struct ProfileChoice {
  std::string name = "default";
  ProfileOrigin given_by = ProfileOrigin::DEFAULT;
  std::optional<credentials_store::IniSection> section;  // absent when the files have none
  credentials_store::SharedFiles files;

  bool named() const { return given_by != ProfileOrigin::DEFAULT; }
  // Named for this run (--profile, the window), so its keys are the only ones asked for;
  // a profile of AWS_PROFILE comes after the environment's keys, as in the AWS command line.
  bool only_source() const { return given_by == ProfileOrigin::COMMAND_LINE || given_by == ProfileOrigin::WINDOW; }
  // The profile's "region", or "".
  std::string region() const;
};

// `named` (from `given_by`), else AWS_PROFILE, else "default", with the files
// read. Throws std::runtime_error when a named profile is in neither file, or
// a file cannot be read.
ProfileChoice choose_profile(const std::optional<std::string>& named, ProfileOrigin given_by);

struct ResolvedCredentials {
  std::shared_ptr<CredentialsProvider> provider;
  std::string source;  // "profile 'dev'", "environment", "web identity", "container", "instance metadata", ...
};

using SavedCredentials = std::function<std::optional<Credentials>()>;

// The first source with credentials, as described above; absent when none has
// any. Throws std::runtime_error (SsoLoginNeeded for single sign-on) for a
// profile that cannot give keys, naming the profiles involved.
std::optional<ResolvedCredentials> resolve_credentials(const ProfileChoice& profile, const ChainContext& context,
                                                       const SavedCredentials& saved = {});

// The keys of one profile, ignoring the rest of the chain.
ResolvedCredentials profile_credentials(const ProfileChoice& profile, const ChainContext& context);

// Fetches the first keys (asking for an MFA code, running a process, reading
// the sign-on cache), so that failures surface now. Throws what the source throws.
void prime(const ResolvedCredentials& credentials);

}  // namespace varnmoor::credentials
