/*
 * Sends one service call as a loop of attempts, each with freshly fetched keys, a new signature
 * and its own redactor. An attempt ends in a returned answer, an exception, an immediate resend
 * with renewed keys, or a notice and a backoff before the next one. The helpers above the class
 * code sort answers into those worth retrying and those refusing expired keys. Calls share only
 * members that stay as constructed.
 */
#include "stdlib_aws/base_client.h"

#include <algorithm>
#include <thread>

#include "provider/aws_error.h"
#include "stdlib_aws/api_error.h"
#include "stdlib_aws/request_secrets.h"
#include "stdlib_aws/retry_rules.h"
#include "stdlib_aws/transport_stats.h"
#include "util/text.h"

namespace varnmoor {

namespace {

std::string region_of(const Credentials& credentials) {
  return credentials.region.empty() ? "us-east-1" : credentials.region;
}

// Whether an answer is worth another attempt: throttling always, a server
// failure only when sending the request again is safe.
bool worth_retrying(const HttpResponse& response, bool safe_to_resend) {
  if (response.status < 400) return false;
  if (retry::is_throttling(response.status, wire::api_error_parts(response.body).first)) return true;
  return response.status >= 500 && safe_to_resend;
}

// Whether AWS refused the request because its temporary keys have expired
// (EC2 says RequestExpired, which a clock far off also earns: renewing keys
// then costs one request).
bool refused_as_expired(const HttpResponse& response) {
  // Only a 4xx answer can be a refusal of the keys, so other answers are not parsed for a code
  // here.
  if (response.status < 400 || response.status >= 500) return false;
  const std::string code = wire::api_error_parts(response.body).first;
  return code == "ExpiredToken" || code == "ExpiredTokenException" || code == "RequestExpired";
}

std::optional<std::string> endpoint_url_of(const TransportOptions& options, const std::string& service) {
  if (const auto found = options.service_endpoint_urls.find(service); found != options.service_endpoint_urls.end()) {
    return found->second;
  }
  return options.endpoint_url;
}

// The headers of a request that goes without a signature.
HeaderMap unsigned_headers(const std::string& host, const HeaderMap& headers) {
  HeaderMap sent;
  for (const auto& [name, value] : headers) sent[ascii_lower(name)] = trim(value);
  // Set last, so it replaces a host header given by the caller.
  sent["host"] = host;
  return sent;
}

}  // namespace

// Members are initialised in the order of their declaration, so the endpoint must read service_
// and region_, not the `service` argument, which has been moved from by then. `credentials` is
// only read, which leaves its region intact for region_of.
BaseClient::BaseClient(Credentials credentials, std::string service, TransportOptions options, std::string prefix)
    : credentials_(options.credentials ? std::move(options.credentials) : static_credentials(credentials)),
      service_(std::move(service)),
      region_(region_of(credentials)),
      endpoint_(endpoint_url_of(options, service_), region_, prefix.empty() ? service_ : prefix,
                std::move(options.ca_bundle), options.timeouts),
      retry_(options.retry),
      on_retry_(std::move(options.on_retry)) {}

BaseClient::BaseClient(Credentials credentials, std::string service, std::optional<std::string> endpoint_url,
                       std::string prefix)
    : BaseClient(std::move(credentials), std::move(service), single_attempt_options(std::move(endpoint_url)),
                 std::move(prefix)) {}

SigV4Signer BaseClient::signer() const {
  const AwsKeys keys = credentials_->keys();
  return SigV4Signer(keys.access_key_id, keys.secret_access_key, keys.session_token, region_, service_);
}

HttpResponse BaseClient::request(const Request& call) const {
  // Computed once for all attempts, since the body stays the same; a hash supplied by the caller
  // spares reading the body for it.
  const std::string hash = call.payload_sha256 ? *call.payload_sha256 : call.body.sha256_hex();
  const std::string target = call.query.empty() ? call.path : call.path + "?" + wire::form_encode_pairs(call.query);
  const bool safe_to_resend = call.repeatable || retry::changes_nothing(call.operation);
  // A policy of zero or fewer attempts still sends the request once.
  const int max_attempts = std::max(1, retry_.max_attempts);
  const std::string invocation_id = retry::new_invocation_id();
  const auto network_error = [&](const NetworkFailure& failure, const Redactor& secrets) {
    return AWSError("network error calling " + service_ + " " + call.operation + ": " + secrets.redact(failure.what()),
                    "NetworkError");
  };
  bool renewed = false;
  for (int attempt = 1;; ++attempt) {
    // Fetched inside the loop so that a retry picks up renewed keys. The same copy signs, feeds
    // the redactor and is named to renew_after_expired, so all three speak of the keys this
    // attempt used.
    const AwsKeys keys = credentials_->keys();
    const SigV4Signer signer(keys.access_key_id, keys.secret_access_key, keys.session_token, region_, service_);
    HeaderMap sent = credentials_->anonymous()
                         ? unsigned_headers(endpoint_.host(), call.headers)
                         : signer.sign(call.method, endpoint_.host(), call.path, call.query, call.headers, hash);
    // The SDKs' retry headers go unsigned: the signed set stays the documented one.
    sent["amz-sdk-invocation-id"] = invocation_id;
    sent["amz-sdk-request"] = "attempt=" + std::to_string(attempt) + "; max=" + std::to_string(max_attempts);
    transport_counters::count_attempt(attempt > 1);
    const bool last = attempt >= max_attempts;
    // Nothing the peer says leaves here with a credential of this request in it.
    const Redactor secrets = request_secrets(keys, sent);
    std::string failed_because;
    try {
      HttpResponse response = endpoint_.connection().exchange(call.method, target, sent, call.body);
      // Must come before the status is looked at: the redirect error, the retry reason and the
      // returned answer are all built from this response.
      redact_answer(secrets, response);
      if (response.status >= 300 && response.status < 400) {
        wire::raise_redirect(response.status, response.headers, response.body, call.operation);
      }
      // Tested before `last`, so renewal works even with a single allowed attempt. `renewed`
      // limits it to one resend per call; a second refusal is treated like any other answer.
      if (!renewed && refused_as_expired(response) && credentials_->renew_after_expired(keys)) {
        renewed = true;  // the keys were refused, not the request: this attempt does not count
        // The loop's increment undoes this: attempt 1 goes to 0 and back to 1. `continue` also
        // skips the notice and the backoff.
        --attempt;
        continue;
      }
      if (last || !worth_retrying(response, safe_to_resend)) return response;
      failed_because = "HTTP " + std::to_string(response.status) + " " + wire::api_error_parts(response.body).first;
    } catch (const NetworkFailure& failure) {
      const bool untrusted = dynamic_cast<const TrustFailure*>(&failure) != nullptr;  // no retry mends a certificate
      // A failed connection does not tell whether AWS carried the request out, so resending one
      // that is not repeatable could do the work twice.
      if (last || !safe_to_resend || untrusted) throw network_error(failure, secrets);
      failed_because = secrets.redact(failure.what());
    } catch (const AnswerTooLarge& failure) {
      // Thrown again under its own type, so callers can still tell it from a network error; like
      // the protocol error below, it is not retried.
      throw AnswerTooLarge(secrets.redact(failure.what()));
    } catch (const HttpProtocolError& failure) {
      throw HttpProtocolError(secrets.redact(failure.what()));
    }
    // Reached only when another attempt follows; `attempt` is the number of the one that just
    // failed.
    if (on_retry_) on_retry_(RetryNotice{call.operation, attempt, max_attempts, failed_because});
    std::this_thread::sleep_for(retry::jittered_backoff(retry_, attempt));
  }
}

}  // namespace varnmoor
