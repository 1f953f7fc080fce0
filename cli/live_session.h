// Live mode of varnmoor-cli: where the credentials and the region come from,
// how requests reach AWS, and the backend built from them. Follows the AWS
// command line's conventions (profiles in ~/.aws, AWS_* variables).
//
// Nothing here sends a request; secrets are never printed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "backends/provider_factory.h"
#include "models/records.h"
#include "provider/provider.h"
#include "stdlib_aws/s3_transfer_settings.h"

namespace varnmoor::cli {

// The options every live command takes: --profile, --endpoint-url, --ca-bundle.
std::vector<OptionSyntax> live_connection_options();
// --live, which switches `target` and `run` to the real account.
extern const OptionSyntax LIVE_OPTION;
// --region for commands whose region is free to choose.
extern const OptionSyntax REGION_OPTION;

// A UsageError when a live-only option (--profile, --endpoint-url, --ca-bundle,
// --poll-interval, --yes) is given without --live.
void reject_live_options_without_live(const ParsedArgs& args);

struct LiveSession {
  Credentials credentials;         // with the region resolved
  std::string credentials_source;  // "profile 'dev'", "environment", "web identity", "saved credentials", ...
  std::string region_source;       // "--region", "AWS_REGION", ..., "default"
  ProviderOptions options;         // poll interval and transport, which signs through the chain's provider
  S3TransferOverrides s3_from_profile;  // the profile's `s3` settings (see upload_options.h)
};

// Resolves the live session from the options and the environment.
//
// Credentials: the engine's credentials chain (credentials/credential_chain.h):
// --profile NAME alone when given; else the environment's keys, a web
// identity, the profile of AWS_PROFILE or "default", container credentials,
// instance metadata, the credentials saved by the window. The first keys are
// fetched here (an MFA code is asked on the terminal), so that a source that
// cannot give keys fails before any request. Region: `fixed_region` when
// given (a run works where its target is), else --region, AWS_REGION,
// AWS_DEFAULT_REGION, the profile's region, the saved region, "us-east-1".
// Transport: --endpoint-url, else the configured endpoints (AWS_ENDPOINT_URL*,
// the profile's endpoint_url and services); --ca-bundle, else AWS_CA_BUNDLE or
// the profile's ca_bundle; --poll-interval.
//
// Throws UsageError for an invalid option or variable value and
// std::runtime_error when no credentials are found or a source cannot give
// them (both exit status 2).
LiveSession resolve_live_session(const ParsedArgs& args, const std::optional<std::string>& fixed_region = std::nullopt);

// The live backend of the session.
std::shared_ptr<Provider> live_account(const LiveSession& session);

}  // namespace varnmoor::cli
