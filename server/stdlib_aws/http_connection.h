// One HTTP/1.1 exchange over libcurl: TLS certificate and host-name checks on
// (against the system's trust store, or a given CA bundle instead), a bound on
// connecting and on every stall of reading or writing, no signals.
//
// A peer may be broken or hostile, so an exchange is bounded in size and time:
// an answer body above MAX_ANSWER_BYTES ends it with AnswerTooLarge (libcurl
// itself refuses more than 300 KiB of headers), and besides the stall time-out every exchange
// has an overall deadline (deadline_for), so a peer that trickles a byte now
// and then cannot hold it open for ever. The target is sent exactly as given
// (and signed): "." and ".." segments of an S3 key are not squashed.
//
// Connections are kept alive per thread: each thread keeps its own libcurl
// handles, one per (scheme, host, CA bundle), and the next exchange of that
// thread with that host reuses the open connection, so a poll pays no new TLS
// handshake. An idle connection is not reused after MAX_IDLE, and the handles
// are closed when their thread ends.
//
// Every exchange goes on the wire at most once. libcurl on its own would send
// a request again on a new connection when a reused one closes before any
// answer; that hides a possibly applied change, so it is refused and the
// exchange fails instead (whether to try again is the caller's call).
//
// A proxy from the environment (HTTPS_PROXY, HTTP_PROXY, NO_PROXY) is used as
// proxy_choice.h decides; an https exchange tunnels through it with TLS
// checked end to end.
//
// Only the headers given are sent, plus the framing headers libcurl needs
// (Content-Length); libcurl's own defaults (Accept, Expect) are suppressed and
// no User-Agent is sent. A connection object is used by one thread at a time;
// any number of them may run at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "stdlib_aws/request_body.h"
#include "stdlib_aws/sigv4_signer.h"

namespace varnmoor {

// Status, response headers with lower-cased names, and the whole body.
struct HttpResponse {
  long status = 0;
  std::map<std::string, std::string> headers;
  std::string body;
};

// The peer could not be reached or stopped answering: name resolution, refused
// or reset connection, TLS handshake or certificate failure, time-out.
class NetworkFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The peer's certificate could not be verified, or the CA bundle to verify it
// with cannot be used. Trying again would not help.
class TrustFailure : public NetworkFailure {
 public:
  using NetworkFailure::NetworkFailure;
};

// The peer answered, but not in HTTP (malformed status line or headers).
class HttpProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The answer's body is larger than any AWS answer the transport reads; nothing
// of it is kept. Trying again would not help.
class AnswerTooLarge : public HttpProtocolError {
 public:
  using HttpProtocolError::HttpProtocolError;
};

// Initialises libcurl for the whole process exactly once; safe from any thread.
// It runs on its own during static initialisation (before main starts any
// thread); every connection checks it, and throws when libcurl could not start.
void ensure_http_initialised();

class HttpConnection {
 public:
  static constexpr std::chrono::seconds DEFAULT_TIMEOUT{60};
  // An idle kept-alive connection older than this is closed rather than
  // reused: a server may have dropped it meanwhile.
  static constexpr std::chrono::seconds MAX_IDLE{20};
  // The largest answer body read; a listing page of EC2 or MGN is well below 10 MiB.
  static constexpr std::size_t MAX_ANSWER_BYTES = 64u << 20;
  // The overall deadline of one exchange: DEADLINE_STALLS stall time-outs for
  // connecting, waiting and the answer, plus the time the request body takes at
  // MIN_SEND_RATE. So a poll with the 60 s time-out has 10 minutes (S3 may take
  // minutes to complete a large multipart upload, sending blanks meanwhile),
  // and a 100 MiB part 10 + 27 minutes, far more than a working uplink needs.
  static constexpr int DEADLINE_STALLS = 10;
  static constexpr std::uint64_t MIN_SEND_RATE = 64u << 10;  // bytes per second
  static std::chrono::milliseconds deadline_for(std::chrono::seconds timeout, std::uint64_t body_bytes);

  // scheme "http" gives plain TCP; any other scheme gives TLS, verified against
  // `ca_bundle` (a PEM file) when it is given, else the system's trust store.
  // `deadline`, when given, replaces deadline_for as the bound of the whole exchange.
  HttpConnection(std::string scheme, std::string host, std::chrono::seconds timeout = DEFAULT_TIMEOUT,
                 std::string ca_bundle = {}, std::optional<std::chrono::milliseconds> deadline = std::nullopt);

  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  std::chrono::seconds timeout() const { return timeout_; }
  const std::string& ca_bundle() const { return ca_bundle_; }

  // Sends `method target` with exactly `headers` and `body` and reads the
  // whole answer, on this thread's kept-alive connection to the host when it
  // has one. Throws NetworkFailure (TrustFailure for certificate and CA-bundle
  // problems; a stall or the passed deadline), HttpProtocolError
  // (AnswerTooLarge for an answer beyond the bounds), or the failure of reading
  // a file body.
  HttpResponse exchange(const std::string& method, const std::string& target, const HeaderMap& headers,
                        const RequestBody& body) const;

 private:
  std::string scheme_;
  std::string host_;
  std::chrono::seconds timeout_;
  std::string ca_bundle_;
  std::optional<std::chrono::milliseconds> deadline_;
};

}  // namespace varnmoor
