#include "credentials/sso_credentials.h"

#include <openssl/sha.h>

#include "credentials/issued_keys.h"
#include "credentials_store/aws_shared_files.h"
#include "credentials_store/credentials_store.h"
#include "stdlib_aws/api_error.h"
#include "stdlib_aws/base_client.h"

namespace varnmoor::credentials {

namespace {

std::string sha1_hex(const std::string& text) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  static constexpr char LOWER_HEX[] = "0123456789abcdef";
  std::string hex;
  for (const unsigned char byte : digest) {
    hex.push_back(LOWER_HEX[byte >> 4]);
    hex.push_back(LOWER_HEX[byte & 0xF]);
  }
  return hex;
}

std::string login_advice(const SsoSettings& sso) { return "run: aws sso login --profile " + sso.profile; }

// The portal: unsigned GETs carrying the access token.
class SsoPortal : public BaseClient {
 public:
  SsoPortal(const Credentials& region_only, TransportOptions options)
      : BaseClient(region_only, "sso", std::move(options), "portal.sso") {}
  HttpResponse get_role_credentials(const std::string& token, const std::string& account, const std::string& role) const {
    return request({.method = "GET",
                    .path = "/federation/credentials",
                    .query = {{"account_id", account}, {"role_name", role}},
                    .headers = {{"x-amz-sso_bearer_token", token}},
                    .operation = "sso.GetRoleCredentials"});
  }
};

// The access token of the cache, checked for expiry.
std::string cached_token(const SsoSettings& sso) {
  const auto path = credentials_store::home_directory() / ".aws" / "sso" / "cache" / sso_cache_file_name(sso);
  const std::string text = credentials_store::read_shared_file(path);
  if (text.empty()) {
    throw SsoLoginNeeded("the single sign-on session of profile '" + sso.profile + "' has not been started (no " +
                         path.string() + "); " + login_advice(sso));
  }
  Json cache;
  try {
    cache = parse_json(text);
  } catch (const std::exception&) {
    throw SsoLoginNeeded("the single sign-on cache " + path.string() + " is not JSON; " + login_advice(sso));
  }
  // find is called on an object only. For other JSON both iterators are end, and the first test
  // below stops before they are dereferenced.
  const auto token = cache.is_object() ? cache.find("accessToken") : cache.end();
  const auto expires = cache.is_object() ? cache.find("expiresAt") : cache.end();
  if (!cache.is_object() || token == cache.end() || !token->is_string() || token->get<std::string>().empty() ||
      expires == cache.end() || !expires->is_string()) {
    throw SsoLoginNeeded("the single sign-on cache " + path.string() + " holds no access token; " + login_advice(sso));
  }
  const auto until = parse_iso8601(expires->get<std::string>());
  // A time that does not parse is treated as expired, and so is one equal to the present moment.
  if (!until || *until <= std::chrono::system_clock::now()) {
    throw SsoLoginNeeded("the single sign-on session of profile '" + sso.profile + "' has expired; " +
                         login_advice(sso));
  }
  return token->get<std::string>();
}

}  // namespace

std::string sso_cache_file_name(const SsoSettings& sso) {
  // The session name is hashed when there is one, else the start URL. The text must match what the
  // login hashed byte for byte: one extra slash at the end gives another file name, and the
  // session seems not to have been started.
  return sha1_hex(sso.session_name.empty() ? sso.start_url : sso.session_name) + ".json";
}

AwsKeys sso_role_keys(const SsoSettings& sso, const ChainContext& context) {
  const std::string token = cached_token(sso);
  TransportOptions options = context.transport;
  // Replaces the credentials in the copied options, because the bearer token in the header takes
  // the place of a signature.
  options.credentials = std::make_shared<AnonymousCredentialsProvider>();
  Credentials region_only;
  // The region of the sign-on settings wins, as it may differ from the one the program works in.
  region_only.region = sso.region.empty() ? context.region : sso.region;
  const SsoPortal portal(region_only, std::move(options));
  const HttpResponse answer = portal.get_role_credentials(token, sso.account_id, sso.role_name);
  // Must stay ahead of the general test for 400 and above, which would otherwise take these two
  // and lose the login advice. The cached time can look valid while the portal no longer accepts
  // the session.
  if (answer.status == 401 || answer.status == 403) {
    throw SsoLoginNeeded("the single sign-on portal refused the session of profile '" + sso.profile + "' (" +
                         wire::api_error_parts(answer.body).first + "); " + login_advice(sso));
  }
  if (answer.status >= 400) wire::raise_api(answer.status, answer.body, "sso.GetRoleCredentials");
  return keys_from_text(answer.body, KeysShape::sso,
                        "the single sign-on portal (role " + sso.role_name + " in account " + sso.account_id + ")");
}

}  // namespace varnmoor::credentials
