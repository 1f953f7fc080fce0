/*
 * Turns the live options, the environment, the chosen profile and the saved credentials into a
 * LiveSession, from which live_account() makes the provider. Option values are checked first, then
 * the profile and its endpoints are applied, then the region is settled, and last the credentials
 * are resolved, since that step uses the region and the transport. The saved credentials are
 * shared by the region and credential steps through one lazy reader.
 */
#include "live_session.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>

#include <fmt/format.h>

#include <unistd.h>

#include <iostream>

#include "credentials/credential_chain.h"
#include "credentials/endpoint_config.h"
#include "credentials/s3_transfer_config.h"
#include "credentials_store/credentials_store.h"
#include "util/text.h"

namespace varnmoor::cli {

namespace {

namespace fs = std::filesystem;
namespace store = credentials_store;
namespace chain = credentials;

constexpr double DEFAULT_POLL_INTERVAL = 5.0;
constexpr const char* DEFAULT_REGION = "us-east-1";

// A variable's value; an empty one counts as unset, as in the AWS tools.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// A region name goes into every endpoint's host name, so only the characters
// of region names are accepted ("eu-west-1", "us-gov-east-1").
std::string checked_region(const std::string& region, const std::string& source) {
  // Dots, slashes, colons and capitals are refused, so the name cannot alter the structure of a
  // host name it is put into.
  const bool plain = !region.empty() && region.size() <= 32 &&
                     region.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
  if (!plain) {
    throw UsageError(fmt::format("{} must be an AWS region name such as eu-west-1, not '{}'", source, region));
  }
  return region;
}

// An option's or variable's value checked by the engine; its refusal is a usage error.
template <class F>
std::string checked_option(F&& check) {
  // Converts std::invalid_argument alone; other exceptions, such as a runtime_error, pass through
  // unchanged.
  try {
    return check();
  } catch (const std::invalid_argument& refusal) {
    throw UsageError(refusal.what());
  }
}

// The code of an MFA device, asked on the terminal that is standard input.
std::string terminal_mfa_prompt(const std::string& profile, const std::string& serial) {
  // The test is on standard input because the code is read from there. The prompt goes to standard
  // error, which keeps it out of redirected output.
  if (::isatty(STDIN_FILENO) != 1) {
    throw std::runtime_error(fmt::format("the profile '{}' needs a code of the MFA device {}, and standard input is "
                                         "not a terminal to ask for it on",
                                         profile, serial));
  }
  std::cerr << fmt::format("Enter MFA code for {}: ", serial) << std::flush;
  std::string code;
  // End of input leaves an empty code, which the six-digit test below then refuses.
  if (!std::getline(std::cin, code)) code.clear();
  // Drops a carriage return and blanks at the end; a leading blank stays and fails the digit test.
  code.resize(trim_end(code, "\r ").size());
  const bool digits = code.size() == 6 && code.find_first_not_of("0123456789") == std::string::npos;
  if (!digits) throw std::runtime_error(fmt::format("the MFA code for {} must be six digits", serial));
  return code;
}

// The window's saved credentials, read once and only when needed.
class SavedCredentials {
 public:
  const std::optional<Credentials>& get() {
    if (!loaded_) {
      // Set before the lookup, so an absent file is remembered as well and not looked for again.
      loaded_ = true;
      std::error_code error;
      // With an error_code, exists() returns false instead of throwing when the path cannot be
      // examined, and that counts as nothing saved.
      if (fs::exists(store::home_directory() / store::APP_DIR_NAME / store::CRED_FILE, error)) {
        for (const std::string& tightened : store::secure_app_dir()) std::cerr << "varnmoor-cli: " << tightened << "\n";
        saved_ = store::load_credentials();
      }
    }
    return saved_;
  }

 private:
  bool loaded_ = false;
  std::optional<Credentials> saved_;
};

}  // namespace

const OptionSyntax LIVE_OPTION{.name = "live", .help = "work on the real AWS account (see the live options)"};
const OptionSyntax REGION_OPTION{.name = "region", .value_name = "R", .help = "AWS region"};

std::vector<OptionSyntax> live_connection_options() {
  return {{.name = "profile", .value_name = "NAME", .help = "live: profile in ~/.aws/credentials or ~/.aws/config"},
          {.name = "endpoint-url", .value_name = "URL", .help = "live: send every AWS service to this URL"},
          {.name = "ca-bundle", .value_name = "PATH", .help = "live: trust these certificate authorities (PEM)"}};
}

// Options that have no effect without --live are refused rather than ignored. --region is not
// among them and passes.
void reject_live_options_without_live(const ParsedArgs& args) {
  if (args.flag("live")) return;
  for (const char* name : {"profile", "endpoint-url", "ca-bundle", "poll-interval"}) {
    if (args.value(name)) throw UsageError(fmt::format("--{} is a live option; add --live", name));
  }
  if (args.flag("yes")) throw UsageError("--yes confirms a live run; add --live");
}

LiveSession resolve_live_session(const ParsedArgs& args, const std::optional<std::string>& fixed_region) {
  LiveSession session;
  // Option values are checked before any file is read, so a typing error is
  // reported as such whatever the credentials.
  if (auto url = args.value("endpoint-url")) {
    session.options.transport.endpoint_url = checked_option([&] { return chain::checked_endpoint_url(*url, "--endpoint-url"); });
  }
  if (auto bundle = args.value("ca-bundle")) {
    session.options.transport.ca_bundle = checked_option([&] { return chain::checked_ca_bundle(*bundle, "--ca-bundle"); });
  }
  // Seconds, from 0 to one day (86400).
  session.options.poll_interval = args.real("poll-interval", 0.0, 86400.0).value_or(DEFAULT_POLL_INTERVAL);
  // Called for its refusal alone: a malformed or empty --region is reported even when fixed_region
  // decides the region.
  if (auto region = args.value("region")) checked_region(*region, "--region");
  if (const auto named = args.value("profile"); named && named->empty()) throw UsageError("--profile needs a profile name");

  const chain::ProfileChoice profile = chain::choose_profile(args.value("profile"), chain::ProfileOrigin::COMMAND_LINE);
  // The lambda works by side effect on the session; it returns an empty string because
  // checked_option returns one.
  checked_option([&] {
    chain::apply_configured_endpoints(session.options.transport, profile.section, profile.files);
    session.s3_from_profile = chain::s3_transfer_overrides(profile.section, profile.name);
    return std::string();
  });

  struct RegionChoice {
    std::optional<std::string> value;
    std::string source;
  };
  // Listed by precedence: the first non-empty value wins, and its source is kept for messages.
  // With AWS_REGION unset and AWS_DEFAULT_REGION=eu-west-1, the latter beats the profile's region.
  std::vector<RegionChoice> choices;
  // A fixed region is the sole candidate, so --region and the environment cannot redirect the
  // session to another one.
  if (fixed_region) {
    choices.push_back({fixed_region, "the project's target region"});
  } else {
    choices.push_back({args.value("region"), "--region"});
    choices.push_back({environment("AWS_REGION"), "AWS_REGION"});
    choices.push_back({environment("AWS_DEFAULT_REGION"), "AWS_DEFAULT_REGION"});
    if (!profile.region().empty()) choices.push_back({profile.region(), "the profile's region"});
  }
  // Nothing is read yet. The file is opened when no candidate gave a region or when the credential
  // lookup calls for it.
  SavedCredentials saved;
  session.credentials.region = DEFAULT_REGION;
  session.region_source = "default";
  bool chosen = false;
  for (const auto& choice : choices) {
    if (choice.value && !choice.value->empty()) {
      // Checked here too, as values from the environment, the profile or the project have not been
      // through the --region check.
      session.credentials.region = checked_region(*choice.value, choice.source);
      session.region_source = choice.source;
      chosen = true;
      break;
    }
  }
  // The saved region ranks below the candidates above and replaces just the built-in default.
  if (!chosen) {
    if (const auto& stored = saved.get(); stored && !stored->region.empty()) {
      session.credentials.region = checked_region(stored->region, "the saved region");
      session.region_source = "the saved region";
    }
  }

  // The credentials: STS and the sign-on portal are asked in the session's region and through its endpoints.
  const chain::ChainContext context{.transport = session.options.transport,
                                    .region = session.credentials.region,
                                    .mfa_prompt = terminal_mfa_prompt};
  // The callback defers reading the saved credentials until resolve_credentials asks for them, and
  // returns a copy.
  const auto found = chain::resolve_credentials(profile, context, [&saved] { return saved.get(); });
  if (!found) {
    throw std::runtime_error(
        "no AWS credentials found. Give them in one of these ways (the first found is used): --profile NAME "
        "(or AWS_PROFILE) for a profile in ~/.aws/credentials or ~/.aws/config; the environment variables "
        "AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY (with AWS_SESSION_TOKEN for temporary keys), or "
        "AWS_ROLE_ARN and AWS_WEB_IDENTITY_TOKEN_FILE; a container or EC2 instance role; or credentials saved "
        "in the Varnmoor window's connection tab");
  }
  chain::prime(*found);  // an MFA code, a process or a sign-on failure shows now, before any request
  session.credentials_source = found->source;
  session.options.transport.credentials = found->provider;
  // This and the "profile " test below compare the source text set by the credential chain, so
  // rewording it there would silently skip these copies.
  if (found->source == "saved credentials") {
    // Dereferenced without a test: this source name implies that the callback above returned
    // credentials.
    const Credentials stored = *saved.get();
    session.credentials.access_key_id = stored.access_key_id;
    session.credentials.secret_access_key = stored.secret_access_key;
    session.credentials.session_token = stored.session_token;
  }
  // Other sources leave both the key fields and the profile name unset; their credentials travel
  // in transport.credentials alone.
  if (found->source.starts_with("profile ")) session.credentials.profile = profile.name;
  return session;
}

// Changes made to the session's options after this call should not be relied on to reach the
// provider, so set hooks and endpoints first.
std::shared_ptr<Provider> live_account(const LiveSession& session) {
  return provider_factory("live", session.credentials, session.options);
}

}  // namespace varnmoor::cli
