#include "live_session.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "credentials_store/aws_shared_files.h"
#include "credentials_store/credentials_store.h"

namespace varnmoor::cli {

namespace {

namespace fs = std::filesystem;
namespace store = credentials_store;

constexpr double kDefaultPollInterval = 5.0;
constexpr const char* kDefaultRegion = "us-east-1";

// A variable's value; an empty one counts as unset, as in the AWS tools.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// A region name goes into every endpoint's host name, so only the characters
// of region names are accepted ("eu-west-1", "us-gov-east-1").
std::string checked_region(const std::string& region, const std::string& source) {
  const bool plain = !region.empty() && region.size() <= 32 &&
                     region.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos;
  if (!plain) {
    throw UsageError(fmt::format("{} must be an AWS region name such as eu-west-1, not '{}'", source, region));
  }
  return region;
}

std::string checked_endpoint_url(const std::string& url) {
  const std::size_t scheme_end = url.find("://");
  const std::string scheme = scheme_end == std::string::npos ? std::string() : url.substr(0, scheme_end);
  const std::string rest = scheme_end == std::string::npos ? std::string() : url.substr(scheme_end + 3);
  const std::string host = rest.substr(0, rest.find_first_of("/?#"));
  const bool valid = (scheme == "https" || scheme == "http") && !host.empty() && host.front() != ':' &&
                     url.find_first_of(" \t\r\n") == std::string::npos;
  if (!valid) {
    throw UsageError(fmt::format("--endpoint-url must be a URL such as https://host:port, not '{}'", url));
  }
  return url;
}

std::string checked_ca_bundle(const std::string& path, const std::string& source) {
  std::error_code error;
  if (!fs::is_regular_file(path, error)) {
    throw UsageError(fmt::format("{} names '{}', which is not a readable certificate bundle file", source, path));
  }
  return fs::absolute(path, error).string();
}

struct FoundCredentials {
  Credentials credentials;
  std::string source;
  std::string profile_region;
};

std::optional<FoundCredentials> from_profile(const ParsedArgs& args) {
  const bool by_option = args.value("profile").has_value();
  const std::optional<std::string> name = by_option ? args.value("profile") : environment("AWS_PROFILE");
  if (!name) return std::nullopt;
  const std::string given_by = by_option ? "--profile" : "AWS_PROFILE";
  if (name->empty()) throw UsageError(given_by + " needs a profile name");
  const store::SharedFilePaths paths = store::shared_file_paths();
  const auto profile = store::load_profile(*name, paths);
  if (!profile) {
    throw std::runtime_error(fmt::format("the profile '{}' (from {}) is not in {} or {}; add it there, or name a "
                                         "profile that exists",
                                         *name, given_by, paths.credentials.string(), paths.config.string()));
  }
  if (profile->access_key_id.empty() || profile->secret_access_key.empty()) {
    throw std::runtime_error(fmt::format(
        "the profile '{}' has no aws_access_key_id and aws_secret_access_key; varnmoor-cli reads static keys "
        "only (no roles, single sign-on or credential processes)",
        *name));
  }
  FoundCredentials found;
  found.credentials.access_key_id = profile->access_key_id;
  found.credentials.secret_access_key = profile->secret_access_key;
  found.credentials.session_token = profile->session_token;
  found.credentials.profile = *name;
  found.source = fmt::format("profile '{}'", *name);
  found.profile_region = profile->region;
  return found;
}

std::optional<FoundCredentials> from_environment() {
  const auto key = environment("AWS_ACCESS_KEY_ID");
  const auto secret = environment("AWS_SECRET_ACCESS_KEY");
  if (!key && !secret) return std::nullopt;
  if (!key || !secret) {
    throw std::runtime_error(fmt::format("{} is set but {} is not; set both or neither",
                                         key ? "AWS_ACCESS_KEY_ID" : "AWS_SECRET_ACCESS_KEY",
                                         key ? "AWS_SECRET_ACCESS_KEY" : "AWS_ACCESS_KEY_ID"));
  }
  FoundCredentials found;
  found.credentials.access_key_id = *key;
  found.credentials.secret_access_key = *secret;
  found.credentials.session_token = environment("AWS_SESSION_TOKEN").value_or("");
  found.source = "environment";
  return found;
}

// The window's saved credentials, read once and only when needed.
class SavedCredentials {
 public:
  const std::optional<Credentials>& get() {
    if (!loaded_) {
      loaded_ = true;
      std::error_code error;
      if (fs::exists(store::home_directory() / store::APP_DIR_NAME / store::CRED_FILE, error)) {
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

const OptionSyntax kLiveOption{.name = "live", .help = "work on the real AWS account (see the live options)"};
const OptionSyntax kRegionOption{.name = "region", .value_name = "R", .help = "AWS region"};

std::vector<OptionSyntax> live_connection_options() {
  return {{.name = "profile", .value_name = "NAME", .help = "live: profile in ~/.aws/credentials or ~/.aws/config"},
          {.name = "endpoint-url", .value_name = "URL", .help = "live: send every AWS service to this URL"},
          {.name = "ca-bundle", .value_name = "PATH", .help = "live: trust these certificate authorities (PEM)"}};
}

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
  if (auto url = args.value("endpoint-url")) session.options.transport.endpoint_url = checked_endpoint_url(*url);
  if (auto bundle = args.value("ca-bundle")) {
    session.options.transport.ca_bundle = checked_ca_bundle(*bundle, "--ca-bundle");
  } else if (auto from_environment_bundle = environment("AWS_CA_BUNDLE")) {
    session.options.transport.ca_bundle = checked_ca_bundle(*from_environment_bundle, "AWS_CA_BUNDLE");
  }
  session.options.poll_interval = args.real("poll-interval", 0.0, 86400.0).value_or(kDefaultPollInterval);
  if (auto region = args.value("region")) checked_region(*region, "--region");

  SavedCredentials saved;
  std::optional<FoundCredentials> found = from_profile(args);
  if (!found) found = from_environment();
  if (!found) {
    if (const auto& stored = saved.get(); stored && stored->has_static_keys()) {
      found = FoundCredentials{.credentials = *stored, .source = "saved credentials"};
    }
  }
  if (!found) {
    throw std::runtime_error(
        "no AWS credentials found. Give them in one of these ways (the first found is used): --profile NAME "
        "(or AWS_PROFILE) for a profile in ~/.aws/credentials or ~/.aws/config; the environment variables "
        "AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY (with AWS_SESSION_TOKEN for temporary keys); or credentials "
        "saved in the Varnmoor window's connection tab");
  }
  session.credentials = found->credentials;
  session.credentials_source = found->source;

  struct RegionChoice {
    std::optional<std::string> value;
    std::string source;
  };
  std::vector<RegionChoice> choices;
  if (fixed_region) {
    choices.push_back({fixed_region, "the project's target region"});
  } else {
    choices.push_back({args.value("region"), "--region"});
    choices.push_back({environment("AWS_REGION"), "AWS_REGION"});
    choices.push_back({environment("AWS_DEFAULT_REGION"), "AWS_DEFAULT_REGION"});
    if (!found->profile_region.empty()) choices.push_back({found->profile_region, "the profile's region"});
  }
  session.credentials.region = kDefaultRegion;
  session.region_source = "default";
  for (const auto& choice : choices) {
    if (choice.value && !choice.value->empty()) {
      session.credentials.region = checked_region(*choice.value, choice.source);
      session.region_source = choice.source;
      return session;
    }
  }
  if (const auto& stored = saved.get(); stored && !stored->region.empty()) {
    session.credentials.region = checked_region(stored->region, "the saved region");
    session.region_source = "the saved region";
  }
  return session;
}

std::shared_ptr<Provider> live_account(const LiveSession& session) {
  return provider_factory("live", session.credentials, session.options);
}

}  // namespace varnmoor::cli
