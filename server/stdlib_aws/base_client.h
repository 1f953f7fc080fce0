// The base of the transport's service clients: the credentials provider,
// endpoint and region of one service, and one signed request per call, retried
// under the client's RetryPolicy when a retry is safe.
//
// Holds no keys: each attempt asks the provider for the current ones and signs
// with them. Holds nothing that changes after construction; connections are
// kept per thread (HttpConnection), so one client serves several threads at once.
// Whether a status counts as success is for each service client to say; a
// redirect (3xx) is never success and never followed, so it fails here.
#pragma once

#include <optional>
#include <string>

#include "models/records.h"
#include "stdlib_aws/endpoint.h"
#include "stdlib_aws/http_connection.h"
#include "stdlib_aws/request_body.h"
#include "stdlib_aws/sigv4_signer.h"
#include "stdlib_aws/transport_options.h"
#include "stdlib_aws/uri_encode.h"

namespace varnmoor {

class BaseClient {
 public:
  // The region is the credentials' region, "us-east-1" when that is empty; it
  // goes into the endpoint and into the signing scope. The keys come from
  // options.credentials, else from `credentials` as they are. `prefix` names
  // the endpoint (the service name when empty).
  BaseClient(Credentials credentials, std::string service, TransportOptions options, std::string prefix = {});
  // Only an endpoint URL: one attempt per call, the system's trust store.
  BaseClient(Credentials credentials, std::string service, std::optional<std::string> endpoint_url = std::nullopt,
             std::string prefix = {});
  virtual ~BaseClient() = default;

  const std::shared_ptr<CredentialsProvider>& credentials_provider() const { return credentials_; }
  const std::string& service() const { return service_; }
  const std::string& region() const { return region_; }
  const Endpoint& endpoint() const { return endpoint_; }
  const RetryPolicy& retry_policy() const { return retry_; }
  // A signer for this client's region and service with the provider's current keys.
  SigV4Signer signer() const;
  const ExchangeTimeouts& timeouts() const { return endpoint_.timeouts(); }

 protected:
  // One request as the service client means it; the client signs and sends it.
  struct Request {
    std::string method;
    std::string path;  // already URI-encoded
    QueryParams query;
    HeaderMap headers;
    RequestBody body;
    // The SHA-256 the signature names; that of `body` when absent.
    std::optional<std::string> payload_sha256;
    std::string operation = "request";  // "{service}.{Operation}"
    // Sending it again is safe: it carries an idempotency token, or repeats to
    // the same end (the same bytes PUT to the same object or part).
    bool repeatable = false;
  };

  // Signs and sends one request and returns the whole answer, whatever its
  // status.
  //
  // Up to retry_policy().max_attempts attempts, each signed anew and carrying
  // "amz-sdk-invocation-id" (one per call) and "amz-sdk-request: attempt=n;
  // max=m": a throttled answer is always tried again; a 5xx answer or a failed
  // connection only when the operation changes nothing or the request is
  // repeatable. The last answer is returned as it came. Network failures become
  // AWSError "network error calling {service} {operation}: {reason}" with code
  // "NetworkError"; a 3xx answer becomes the AWSError of wire::raise_redirect.
  // Before any of this, every credential value of the attempt is removed from
  // what the peer sent (request_secrets.h).
  //
  // An answer refusing the keys as expired (ExpiredToken,
  // ExpiredTokenException, EC2's RequestExpired) is sent once more, outside the retry budget, when
  // the provider renews them; otherwise it is returned like any other.
  HttpResponse request(const Request& call) const;

 private:
  std::shared_ptr<CredentialsProvider> credentials_;
  std::string service_;
  std::string region_;
  Endpoint endpoint_;
  RetryPolicy retry_;
  std::function<void(const RetryNotice&)> on_retry_;
};

}  // namespace varnmoor
