// The loopback AWS endpoint (tests/fixtures/aws_endpoint) for one test, with
// its control interface.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "models/records.h"
#include "support/peer_process.h"
#include "support/test_files.h"
#include "util/json.h"

namespace varnmoor::testing {

inline constexpr const char* LOOPBACK_ACCESS_KEY = "AKIDLOOPBACKEXAMPLE";
inline constexpr const char* LOOPBACK_SECRET_KEY = "loopback/secret+key";
inline constexpr const char* LOOPBACK_BUCKET = "varnmoor-images";

// https: AWS requests must come over TLS, with a certificate of a certificate
// authority made for this endpoint (ca_bundle()); control calls stay plain.
enum class LoopbackTransport { http, https };

// What the endpoint has seen since it started or was last reset.
struct LoopbackCounts {
  std::map<std::string, long> operations;  // requests per operation name
  std::map<int, long> attempts;            // requests per attempt number (amz-sdk-request; 1 when absent)
  long connections = 0;                    // connections that carried AWS requests
  long tls_connections = 0;                // of those, over TLS
  std::map<std::string, long> faults;      // injected failures per kind (throttle, server_error, drop, error, raw, stall)
  long stalled = 0;                        // requests stalled unanswered right now (stall_next)

  long operation(const std::string& name) const;  // 0 for an operation never seen
  long requests() const;                          // all AWS requests
  long retries() const;                           // requests sent as a second or later attempt
};

// Recurring failures: throttling and internal errors in each service's own
// shape, or a connection closed without an answer.
enum class ChaosKind { throttle, server_error, drop };

class LoopbackEndpoint {
 public:
  // extra: further command-line arguments; "--tls" among them selects https.
  explicit LoopbackEndpoint(const std::vector<std::string>& extra = {});
  explicit LoopbackEndpoint(LoopbackTransport transport, const std::vector<std::string>& extra = {});

  // Where AWS requests go: https://... with TLS, else http://...
  std::string url() const;
  std::string https_url() const { return "https://127.0.0.1:" + std::to_string(port()); }
  // PEM file of the endpoint's certificate authority; empty without TLS.
  std::string ca_bundle() const;
  bool tls() const { return ca_folder_ != nullptr; }
  int port() const { return process_.port(); }
  // Credentials the endpoint accepts, region us-east-1.
  static Credentials credentials();

  // GET (document null) or POST of a control path such as "state" or "fault".
  Json control(const std::string& path, const Json& document = nullptr) const;
  // Forgets requests, counts, faults, chaos, settings and every account's state.
  void reset() const { control("reset", Json::object()); }
  // Settings such as {"mgn_sync_polls": 2, "import_polls": 3, "instance_pending_polls": 1,
  // "log_requests": false}; answers the settings in force.
  Json configure(const Json& settings) const { return control("config", settings); }

  // Every AWS request received so far.
  Json requests() const { return control("requests"); }
  // The last request received.
  Json last_request() const;
  LoopbackCounts counts() const;

  // Makes the next request of `operation` fail with this service error.
  void fail_next(const std::string& operation, int status, const std::string& code, const std::string& message,
                 int after = 0) const;
  // Keeps the next request of `operation` unanswered until release_stalled()
  // (or at most 120 s), then serves it: a slow or stalled peer on demand.
  void stall_next(const std::string& operation) const { control("fault", {{"operation", operation}, {"stall", true}}); }
  void release_stalled() const { control("stall/release", Json::object()); }
  // Every `every`-th request of the operations named (all when empty) fails so;
  // with first_attempt_only, retries pass and are not counted.
  void chaos(ChaosKind kind, int every, const std::vector<std::string>& operations = {},
             bool first_attempt_only = true) const;
  void clear_chaos() const { control("chaos", {{"clear", true}}); }

  // Makes the next request of `operation` (whose target or body contains `contains`, when given)
  // reach the account, which acts, and then closes the connection without the answer.
  void lose_next_answer(const std::string& operation, const std::string& contains = {}) const;

  // Kill points (see control.py): once the account has answered the (after+1)-th request of
  // `operation` with success (only requests containing `contains`, when given), every later AWS
  // request waits unseen until release_hold(). Returns the hold's number.
  int hold(const std::string& operation, int after = 0, const std::string& contains = {}) const;
  // Blocks until the hold (any when 0) is reached and at least `waiting` requests wait behind it;
  // throws after `timeout_seconds`. No sleeping: each control call blocks on the endpoint.
  void wait_for_hold(int hold = 0, int waiting = 0, int timeout_seconds = 600) const;
  // Lets the world go on; the requests that waited are dropped unacted (their sender was
  // killed) unless serve_waiting. Returns how many waited.
  long release_hold(bool serve_waiting = false) const;
  // What the account created: {kind: {"total": n, "by_server": {host or key: n}}} for launches,
  // instances, import_tasks, test_jobs, cutover_jobs, mgn_instances, multipart_uploads, parts,
  // uploaded_bytes, launch_template_versions.
  Json created() const { return control("created"); }
  // created()[kind]["by_server"][server], 0 when absent.
  long created(const std::string& kind, const std::string& server) const;

  // An MGN source server registered now, as if its agent were installed; its sourceServerID.
  std::string register_source_server(const std::string& hostname, const std::string& state = "NOT_READY") const;
  // Agents installed while the tool waits: each host registers once `after_polls`
  // more source-server listings have been answered.
  void register_agents(const std::vector<std::string>& hostnames, int after_polls,
                       const std::string& state = "NOT_READY") const;

 private:
  std::unique_ptr<TempFolder> ca_folder_;  // holds the CA certificate; made before the process starts
  PeerProcess process_;
};

// The value of a header of a logged request (name compared without case), or "".
std::string logged_header(const Json& request, const std::string& name);

}  // namespace varnmoor::testing
