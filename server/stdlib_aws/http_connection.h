// One HTTP/1.1 exchange over libcurl: a fresh connection that is closed when
// the exchange ends, TLS certificate and host-name checks on, a bound on
// connecting and on every stall of reading or writing, no signals.
//
// Only the headers given are sent, plus the framing headers libcurl needs
// (Content-Length); libcurl's own defaults (Accept, Expect) are suppressed and
// no User-Agent is sent. A connection object is used by one thread at a time;
// any number of them may run at once.
#pragma once

#include <chrono>
#include <map>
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

// The peer answered, but not in HTTP (malformed status line or headers).
class HttpProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Initialises libcurl for the whole process exactly once; safe from any thread.
// It runs on its own during static initialisation (before main starts any
// thread); every connection checks it, and throws when libcurl could not start.
void ensure_http_initialised();

class HttpConnection {
 public:
  static constexpr std::chrono::seconds DEFAULT_TIMEOUT{60};

  // scheme "http" gives plain TCP; any other scheme gives TLS.
  HttpConnection(std::string scheme, std::string host, std::chrono::seconds timeout = DEFAULT_TIMEOUT);

  const std::string& scheme() const { return scheme_; }
  const std::string& host() const { return host_; }
  std::chrono::seconds timeout() const { return timeout_; }

  // Sends `method target` with exactly `headers` and `body`, reads the whole
  // answer and closes the connection. Throws NetworkFailure, HttpProtocolError,
  // or the failure of reading a file body.
  HttpResponse exchange(const std::string& method, const std::string& target, const HeaderMap& headers,
                        const RequestBody& body) const;

 private:
  std::string scheme_;
  std::string host_;
  std::chrono::seconds timeout_;
};

}  // namespace varnmoor
