// The loopback AWS endpoint (tests/fixtures/aws_endpoint) for one test, with
// its control interface.
#pragma once

#include <memory>
#include <string>

#include "models/records.h"
#include "support/peer_process.h"
#include "util/json.h"

namespace varnmoor::testing {

inline constexpr const char* LOOPBACK_ACCESS_KEY = "AKIDLOOPBACKEXAMPLE";
inline constexpr const char* LOOPBACK_SECRET_KEY = "loopback/secret+key";
inline constexpr const char* LOOPBACK_BUCKET = "varnmoor-images";

class LoopbackEndpoint {
 public:
  // extra: further command-line arguments ("--tls").
  explicit LoopbackEndpoint(const std::vector<std::string>& extra = {});

  std::string url() const { return process_.url(); }
  int port() const { return process_.port(); }
  // Credentials the endpoint accepts, region us-east-1.
  static Credentials credentials();

  // GET (document null) or POST of a control path such as "state" or "fault".
  Json control(const std::string& path, const Json& document = nullptr) const;
  // Every AWS request received so far.
  Json requests() const { return control("requests"); }
  // The last request received.
  Json last_request() const;
  // Makes the next request of `operation` fail with this service error.
  void fail_next(const std::string& operation, int status, const std::string& code, const std::string& message,
                 int after = 0) const;

 private:
  PeerProcess process_;
};

// The value of a header of a logged request (name compared without case), or "".
std::string logged_header(const Json& request, const std::string& name);

}  // namespace varnmoor::testing
