/*
 * Turns a chosen profile, the environment and the saved credentials into one provider and a label
 * saying where its keys come from. choose_profile reads the shared files once, and its result
 * feeds either resolve_credentials, which tries the sources in order, or profile_credentials,
 * which insists on that profile. Both hand the profile to a ProfileResolver, which follows
 * source_profile links and builds from the inside out, so the provider of a source is captured by
 * the role that uses it. Keys that can expire are wrapped in fetch functions for later; the
 * exception is the instance metadata service, which resolve_credentials asks at once to learn
 * whether it is a source at all. Callers run prime() afterwards to make the first fetch happen.
 */
#include "credentials/credential_chain.h"

#include <cstdlib>
#include <set>
#include <stdexcept>
#include <vector>

#include "credentials/credential_process.h"
#include "credentials/metadata_credentials.h"
#include "credentials/refreshing_provider.h"
#include "credentials/role_credentials.h"
#include "credentials/sso_credentials.h"

namespace varnmoor::credentials {

namespace {

namespace store = credentials_store;

// Counts the profiles open on path_, tested before the next one is added: the sixteenth still
// resolves, the seventeenth throws.
constexpr std::size_t MAX_CHAIN_LENGTH = 16;

// A variable set to nothing counts as unset, so an empty AWS_PROFILE leaves the default profile in
// use. The value is copied because a later change to the environment may invalidate the pointer
// from getenv.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// `source` names the keys' origin in the failure of keys that arrive expired.
std::shared_ptr<CredentialsProvider> refreshing(std::string source, RefreshingProvider::Fetch fetch) {
  // The provider keeps `fetch` after the resolver and its arguments are gone, so callers must
  // capture by value; a captured reference would dangle.
  return std::make_shared<RefreshingProvider>(std::move(fetch), RefreshingProvider::Clock::now, std::move(source));
}

// Half a pair throws instead of counting as absent; otherwise the chain would quietly go on and
// sign with some other source's keys. A session token on its own does not make the environment a
// source.
std::optional<AwsKeys> environment_keys() {
  const auto key = environment("AWS_ACCESS_KEY_ID");
  const auto secret = environment("AWS_SECRET_ACCESS_KEY");
  if (!key && !secret) return std::nullopt;
  if (!key || !secret) {
    throw std::runtime_error(std::string(key ? "AWS_ACCESS_KEY_ID" : "AWS_SECRET_ACCESS_KEY") + " is set but " +
                             (key ? "AWS_SECRET_ACCESS_KEY" : "AWS_ACCESS_KEY_ID") + " is not; set both or neither");
  }
  return AwsKeys{.access_key_id = *key,
                 .secret_access_key = *secret,
                 .session_token = environment("AWS_SESSION_TOKEN").value_or(""),
                 .expiration = std::nullopt};
}

std::string files_text(const store::SharedFiles& files) {
  return files.paths.credentials.string() + " or " + files.paths.config.string();
}

// Resolves one profile's keys, following source_profile chains without recursion
// into the same profile twice.
class ProfileResolver {
 public:
  // Only references are kept, so the files and the context must outlive the resolver. The
  // providers it returns hold copies and may outlive all three.
  ProfileResolver(const store::SharedFiles& files, const ChainContext& context) : files_(files), context_(context) {}

  // Absent when the profile has no credential settings at all.
  std::shared_ptr<CredentialsProvider> resolve(const std::string& name) {
    // A throw further down skips the pop_back calls and leaves names behind, so the path is
    // emptied before each top-level resolve.
    path_.clear();
    return resolve_in_chain(name, "");
  }

 private:
  // Recurses through from_section and role, which calls back here for a source_profile.
  // `wanted_by` is the profile that holds the link and serves only the message; it is empty for
  // the outermost profile.
  std::shared_ptr<CredentialsProvider> resolve_in_chain(const std::string& name, const std::string& wanted_by) {
    // path_ holds the profiles still being resolved, so meeting one again means a loop. With a
    // naming b and b naming a, the path is a, b when a comes up again, and the message shows 'a'
    // -> 'b' -> 'a'. Testing this before the length reports a long loop as a cycle, not as too
    // many roles.
    for (const std::string& seen : path_) {
      if (seen == name) throw std::runtime_error("the profiles " + chain_text(name) + " form a cycle of source_profile; "
                                                 "let one of them hold keys of its own");
    }
    if (path_.size() >= MAX_CHAIN_LENGTH) {
      throw std::runtime_error("the profiles " + chain_text(name) + " chain more than " +
                               std::to_string(MAX_CHAIN_LENGTH) + " roles");
    }
    const std::optional<store::IniSection> section = store::profile_section(files_, name);
    if (!section) {
      throw std::runtime_error("the profile '" + name + "' (the source_profile of '" + wanted_by + "') is not in " +
                               files_text(files_) + "; add it there, or name a profile that exists");
    }
    path_.push_back(name);
    auto provider = from_section(name, *section);
    path_.pop_back();
    return provider;
  }

  std::string chain_text(const std::string& last) const {
    std::string text;
    for (const std::string& name : path_) text += "'" + name + "' -> ";
    return text + "'" + last + "'";
  }

  // The order of the tests decides which settings win: static keys beside a role_arn are not used
  // as the profile's own answer. Returns nullptr when no kind of credentials is configured, which
  // callers treat differently: a default profile lets the chain go on, while a source_profile or a
  // named profile becomes an error.
  std::shared_ptr<CredentialsProvider> from_section(const std::string& name, const store::IniSection& section) {
    const auto value = [&](const char* key) { return store::value_of(section, key); };
    if (!value("role_arn").empty()) return role(name, section);
    if (!value("sso_session").empty() || !value("sso_start_url").empty()) return sso(name, section);
    const std::string key = value("aws_access_key_id");
    const std::string secret = value("aws_secret_access_key");
    // One key without the other is an error even when a credential_process is also given; the
    // command is not a fallback for an incomplete pair.
    if (!key.empty() || !secret.empty()) {
      if (key.empty() || secret.empty()) {
        throw std::runtime_error("the profile '" + name + "' has only one of aws_access_key_id and "
                                 "aws_secret_access_key; give both");
      }
      return std::make_shared<StaticCredentialsProvider>(
          AwsKeys{.access_key_id = key, .secret_access_key = secret, .session_token = value("aws_session_token"),
                  .expiration = std::nullopt});
    }
    if (const std::string command = value("credential_process"); !command.empty()) {
      return refreshing("the credential_process of profile '" + name + "'",
                        [command, name] { return run_credential_process(command, name); });
    }
    return nullptr;
  }

  std::shared_ptr<CredentialsProvider> role(const std::string& name, const store::IniSection& section) {
    const auto value = [&](const char* key) { return store::value_of(section, key); };
    RoleSettings settings{.profile = name,
                          .role_arn = value("role_arn"),
                          .session_name = value("role_session_name"),
                          .external_id = value("external_id"),
                          .mfa_serial = value("mfa_serial"),
                          .duration_seconds = std::nullopt};
    // Zero stands for every unusable text, since it fails the range test below. stoi stops at the
    // first non-digit, so "3600s" gives 3600 with 4 of 5 characters used and is refused; "abc" and
    // numbers too large for an int throw and end up as zero too. An absent setting leaves the
    // duration unset.
    if (const std::string duration = value("duration_seconds"); !duration.empty()) {
      int seconds = 0;
      try {
        std::size_t used = 0;
        seconds = std::stoi(duration, &used);
        if (used != duration.size()) seconds = 0;
      } catch (const std::exception&) {
        seconds = 0;
      }
      if (seconds < 900 || seconds > 43200) {
        throw std::runtime_error("the duration_seconds of profile '" + name +
                                 "' must be a whole number of seconds from 900 to 43200");
      }
      settings.duration_seconds = seconds;
    }
    // A local copy for the lambdas to capture. Naming context_ inside them would capture `this`,
    // and the resolver is gone by the time keys are fetched.
    const ChainContext context = context_;
    // The token file takes the place of source credentials, so with it set source_profile and
    // credential_source are not even looked at.
    if (const std::string token_file = value("web_identity_token_file"); !token_file.empty()) {
      return refreshing("the web identity role of profile '" + name + "'", [settings, token_file, context] {
        return assume_role_with_web_identity(settings, token_file, context);
      });
    }
    const std::string source_profile = value("source_profile");
    const std::string credential_source = value("credential_source");
    if (!source_profile.empty() && !credential_source.empty()) {
      throw std::runtime_error("the profile '" + name + "' has both source_profile and credential_source; keep one");
    }
    std::shared_ptr<CredentialsProvider> source;
    if (!source_profile.empty()) {
      // A profile naming itself is already on path_, so resolving it again would be reported as a
      // cycle. Instead its own static keys serve as the source: a profile dev with a role_arn,
      // source_profile = dev and a key pair assumes the role with that pair.
      source = source_profile == name ? own_static_keys(name, section) : resolve_in_chain(source_profile, name);
      if (!source) {
        throw std::runtime_error("the profile '" + source_profile + "' (the source_profile of '" + name +
                                 "') holds no credentials");
      }
    } else if (!credential_source.empty()) {
      source = from_credential_source(name, credential_source);
    } else {
      throw std::runtime_error("the profile '" + name + "' has a role_arn but neither source_profile nor "
                               "credential_source to assume it with");
    }
    // The role captures the source's provider, not a set of keys, which keeps the whole chain
    // below alive and lets each renewal go back to it. For a -> b -> c, the provider of a holds
    // that of b, which holds that of c.
    return refreshing("the role of profile '" + name + "'",
                      [source, settings, context] { return assume_role(source, settings, context); });
  }

  std::shared_ptr<CredentialsProvider> own_static_keys(const std::string& name, const store::IniSection& section) {
    const std::string key = store::value_of(section, "aws_access_key_id");
    const std::string secret = store::value_of(section, "aws_secret_access_key");
    if (key.empty() || secret.empty()) {
      throw std::runtime_error("the profile '" + name + "' names itself as source_profile but holds no keys");
    }
    return std::make_shared<StaticCredentialsProvider>(AwsKeys{
        .access_key_id = key, .secret_access_key = secret,
        .session_token = store::value_of(section, "aws_session_token"), .expiration = std::nullopt});
  }

  // `kind` must match exactly, including case. Environment keys are read here and stay fixed; the
  // other two kinds are asked only when keys are fetched.
  std::shared_ptr<CredentialsProvider> from_credential_source(const std::string& name, const std::string& kind) {
    const ChainContext context = context_;
    if (kind == "Environment") {
      const std::optional<AwsKeys> keys = environment_keys();
      if (!keys) {
        throw std::runtime_error("the profile '" + name + "' takes its source credentials from the environment, "
                                 "but AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY are not set");
      }
      return std::make_shared<StaticCredentialsProvider>(*keys);
    }
    if (kind == "EcsContainer") {
      return refreshing("the container credentials endpoint", [context] { return container_keys(context); });
    }
    if (kind == "Ec2InstanceMetadata") {
      // A fetch has to return keys or throw, so an absent answer becomes an error here. In
      // resolve_credentials the same absence just moves on to the next source.
      return refreshing("the instance metadata service", [context, name] {
        if (auto keys = instance_metadata_keys(context)) return *keys;
        throw std::runtime_error("the profile '" + name + "' takes its source credentials from the instance "
                                 "metadata service, which gave none (not an EC2 instance, or one without a role)");
      });
    }
    throw std::runtime_error("the credential_source of profile '" + name + "' is '" + kind.substr(0, 64) +
                             "'; it must be Environment, Ec2InstanceMetadata or EcsContainer");
  }

  std::shared_ptr<CredentialsProvider> sso(const std::string& name, const store::IniSection& section) {
    const auto value = [&](const char* key) { return store::value_of(section, key); };
    SsoSettings settings{.profile = name,
                         .session_name = value("sso_session"),
                         .start_url = value("sso_start_url"),
                         .region = value("sso_region"),
                         .account_id = value("sso_account_id"),
                         .role_name = value("sso_role_name")};
    // The session section replaces both the start URL and the region, even when it lacks them:
    // values written in the profile are then dropped, and the check below reports them as missing.
    // The account and the role still come from the profile.
    if (!settings.session_name.empty()) {
      const auto session = store::named_section(files_, "sso-session", settings.session_name);
      if (!session) {
        throw std::runtime_error("the profile '" + name + "' names the sso_session '" + settings.session_name +
                                 "', which has no [sso-session " + settings.session_name + "] section in " +
                                 files_.paths.config.string());
      }
      settings.start_url = store::value_of(*session, "sso_start_url");
      settings.region = store::value_of(*session, "sso_region");
    }
    // Gathers every gap first, so one error can list them together, such as "sso_region,
    // sso_role_name".
    std::vector<std::string> missing;
    if (settings.start_url.empty()) missing.push_back("sso_start_url");
    if (settings.region.empty()) missing.push_back("sso_region");
    if (settings.account_id.empty()) missing.push_back("sso_account_id");
    if (settings.role_name.empty()) missing.push_back("sso_role_name");
    if (!missing.empty()) {
      std::string list;
      for (const std::string& key : missing) list += (list.empty() ? "" : ", ") + key;
      throw std::runtime_error("the single sign-on profile '" + name + "' lacks " + list +
                               "; run: aws configure sso --profile " + name);
    }
    const ChainContext context = context_;
    return refreshing("the single sign-on of profile '" + name + "'",
                      [settings, context] { return sso_role_keys(settings, context); });
  }

  const store::SharedFiles& files_;
  const ChainContext& context_;
  std::vector<std::string> path_;  // the profiles being resolved, outermost first
};

std::string profile_source(const std::string& name) { return "profile '" + name + "'"; }

}  // namespace

std::string to_string(ProfileOrigin origin) {
  switch (origin) {
    case ProfileOrigin::DEFAULT: return "default";
    case ProfileOrigin::COMMAND_LINE: return "--profile";
    case ProfileOrigin::AWS_PROFILE: return "AWS_PROFILE";
    case ProfileOrigin::WINDOW: return "the window";
  }
  // Reached only by a value outside the enumerators. With no default label in the switch, a
  // compiler can warn when a new origin is left out.
  return "default";
}

std::string ProfileChoice::region() const { return section ? store::value_of(*section, "region") : std::string(); }

// `given_by` counts only when `named` has a value; otherwise the origin is worked out here.
ProfileChoice choose_profile(const std::optional<std::string>& named, ProfileOrigin given_by) {
  ProfileChoice choice;
  if (named) {
    choice.name = *named;
    choice.given_by = given_by;
  } else if (const auto from_environment = environment("AWS_PROFILE")) {
    choice.name = *from_environment;
    choice.given_by = ProfileOrigin::AWS_PROFILE;
  }
  // Only `named` can bring an empty name this far, as with --profile "", because environment()
  // already drops empty variables.
  if (choice.name.empty()) throw std::runtime_error(to_string(choice.given_by) + " needs a profile name");
  choice.files = store::load_shared_files(store::shared_file_paths());
  choice.section = store::profile_section(choice.files, choice.name);
  // A missing default profile is normal and leaves the section absent. A missing AWS_PROFILE fails
  // here, before the environment's keys are considered.
  if (choice.named() && !choice.section) {
    throw std::runtime_error("the profile '" + choice.name + "' (from " + to_string(choice.given_by) + ") is not in " +
                             files_text(choice.files) + "; add it there, or name a profile that exists");
  }
  return choice;
}

// An absent section and a section without credential settings end in the same error, so the
// provider returned is not null. Errors from a broken profile pass through unchanged.
ResolvedCredentials profile_credentials(const ProfileChoice& profile, const ChainContext& context) {
  ProfileResolver resolver(profile.files, context);
  auto provider = profile.section ? resolver.resolve(profile.name) : nullptr;
  if (!provider) {
    throw std::runtime_error("the profile '" + profile.name + "' holds no credentials: no aws_access_key_id and "
                             "aws_secret_access_key, role_arn, sso_session or sso_start_url, or credential_process");
  }
  return {std::move(provider), profile_source(profile.name)};
}

std::optional<ResolvedCredentials> resolve_credentials(const ProfileChoice& profile, const ChainContext& context,
                                                       const SavedCredentials& saved) {
  if (profile.only_source()) return profile_credentials(profile, context);
  if (auto keys = environment_keys()) {
    return ResolvedCredentials{std::make_shared<StaticCredentialsProvider>(std::move(*keys)), "environment"};
  }
  const auto role_arn = environment("AWS_ROLE_ARN");
  const auto token_file = environment("AWS_WEB_IDENTITY_TOKEN_FILE");
  // Unlike the key pair, one of these variables without the other is no error; the chain moves on.
  if (role_arn && token_file) {
    const RoleSettings settings{.role_arn = *role_arn, .session_name = environment("AWS_ROLE_SESSION_NAME").value_or("")};
    const std::string file = *token_file;
    return ResolvedCredentials{
        refreshing("the web identity role",
                   [settings, file, context] { return assume_role_with_web_identity(settings, file, context); }),
        "web identity"};
  }
  if (profile.section) {
    ProfileResolver resolver(profile.files, context);
    // Only nullptr lets the later sources have a turn. A profile with faulty settings throws from
    // here and ends the search.
    if (auto provider = resolver.resolve(profile.name)) {
      return ResolvedCredentials{std::move(provider), profile_source(profile.name)};
    }
    // Reached only for AWS_PROFILE, since other named profiles returned at the top. Resolving the
    // same section again yields nullptr again, so this call throws rather than returns.
    if (profile.named()) return profile_credentials(profile, context);  // its clear error
  }
  // Being configured is enough to choose this source. If the endpoint then fails, the error comes
  // from the fetch, and the instance metadata service is not tried instead.
  if (container_credentials_configured()) {
    return ResolvedCredentials{
        refreshing("the container credentials endpoint", [context] { return container_keys(context); }), "container"};
  }
  if (!instance_metadata_disabled()) {
    if (auto keys = instance_metadata_keys(context)) {
      // The keys just obtained are kept for the first fetch, which saves asking the service twice.
      // They sit behind a shared_ptr because a lambda's captures are const when it runs, and
      // because copies of the lambda must share one slot, or each could hand out the same first
      // keys.
      auto provider = std::make_shared<RefreshingProvider>([context, first = std::make_shared<std::optional<AwsKeys>>(
                                                                          std::move(keys))] {
        if (*first) {
          AwsKeys taken = std::move(**first);
          // Moving out of an optional leaves it engaged, so without the reset the next fetch would
          // return the emptied keys instead of asking the service.
          first->reset();
          return taken;
        }
        if (auto fresh = instance_metadata_keys(context)) return *fresh;
        throw std::runtime_error("the instance metadata service gave no credentials any more");
      }, RefreshingProvider::Clock::now, "the instance metadata service");
      return ResolvedCredentials{std::move(provider), "instance metadata"};
    }
  }
  // `saved` is an empty function by default, and calling that would throw. Stored credentials
  // without static keys are passed over, which leaves the result absent.
  if (saved) {
    if (const std::optional<Credentials> stored = saved(); stored && stored->has_static_keys()) {
      return ResolvedCredentials{static_credentials(*stored), "saved credentials"};
    }
  }
  return std::nullopt;
}

// The keys are dropped; only the fetch and whatever it throws matter. The provider must not be
// null.
void prime(const ResolvedCredentials& credentials) { (void)credentials.provider->keys(); }

}  // namespace varnmoor::credentials
