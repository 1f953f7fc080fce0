/*
 * Runs the endpoint script as a child process and turns typed calls into JSON exchanges with it.
 * Construction settles the transport, makes a folder for the CA file if TLS is wanted, then starts
 * the process. From then on faults, chaos rules, holds, agents and counts go through control(),
 * which sends one plain HTTP request and returns the parsed answer or throws. The object keeps no
 * copy of what the endpoint knows, so each query shows the state at that moment.
 */
#include "support/loopback_endpoint.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "stdlib_aws/http_connection.h"
#include "util/text.h"

namespace varnmoor::testing {

namespace {

LoopbackTransport transport_of(const std::vector<std::string>& extra) {
  return std::find(extra.begin(), extra.end(), "--tls") != extra.end() ? LoopbackTransport::https
                                                                       : LoopbackTransport::http;
}

std::string ca_path(const TempFolder& folder) { return (folder.path() / "ca.pem").string(); }

// Drops "--tls" from the caller's arguments and adds it back only with a CA folder, so the flag
// appears at most once and always with --ca-out. An explicit http transport therefore wins over a
// "--tls" in `extra`.
std::vector<std::string> command(const TempFolder* ca_folder, const std::vector<std::string>& extra) {
  std::vector<std::string> argv{python3(), fixture("aws_endpoint/aws_endpoint.py")};
  for (const std::string& arg : extra) {
    if (arg != "--tls") argv.push_back(arg);
  }
  if (ca_folder != nullptr) argv.insert(argv.end(), {"--tls", "--ca-out", ca_path(*ca_folder)});
  return argv;
}

const char* chaos_name(ChaosKind kind) {
  switch (kind) {
    case ChaosKind::throttle: return "throttle";
    case ChaosKind::server_error: return "server_error";
    case ChaosKind::drop: return "drop";
  }
  // Reached only by a value outside the enum. Without a default case above, compilers that check
  // switches can warn about a new kind left unnamed.
  return "";
}

}  // namespace

LoopbackEndpoint::LoopbackEndpoint(const std::vector<std::string>& extra)
    : LoopbackEndpoint(transport_of(extra), extra) {}

// The folder is declared before the process and so is built first: its path must be on the
// script's command line. Destruction runs the other way, stopping the process before the folder is
// removed.
LoopbackEndpoint::LoopbackEndpoint(LoopbackTransport transport, const std::vector<std::string>& extra)
    : ca_folder_(transport == LoopbackTransport::https ? std::make_unique<TempFolder>() : nullptr),
      process_(command(ca_folder_.get(), extra)) {}

std::string LoopbackEndpoint::url() const { return tls() ? https_url() : process_.url(); }

std::string LoopbackEndpoint::ca_bundle() const { return tls() ? ca_path(*ca_folder_) : std::string(); }

Credentials LoopbackEndpoint::credentials() {
  Credentials credentials;
  credentials.access_key_id = LOOPBACK_ACCESS_KEY;
  credentials.secret_access_key = LOOPBACK_SECRET_KEY;
  credentials.region = "us-east-1";
  return credentials;
}

Json LoopbackEndpoint::control(const std::string& path, const Json& document) const {
  // Plain HTTP even on a TLS endpoint: it tells the two apart by the first byte.
  const HttpConnection connection("http", "127.0.0.1:" + std::to_string(port()));
  // Only null means GET. An empty object is not null, so reset() posts "{}".
  const bool post = !document.is_null();
  const HttpResponse answer =
      connection.exchange(post ? "POST" : "GET", "/_control/" + path,
                          {{"Host", "127.0.0.1:" + std::to_string(port())}, {"Content-Type", "application/json"}},
                          RequestBody::from_bytes(post ? document.dump() : ""));
  // The endpoint's own explanation goes into the exception, so a refused setting or rule shows its
  // reason in the test output.
  if (answer.status != 200) throw std::runtime_error("control " + path + " failed: " + answer.body);
  return parse_json(answer.body);
}

Json LoopbackEndpoint::last_request() const {
  // Fetches the whole log once and works on that copy, so the emptiness check and back() see the
  // same list even if requests keep arriving.
  const Json all = requests();
  if (all.empty()) throw std::runtime_error("the endpoint has received no request");
  return all.back();
}

LoopbackCounts LoopbackEndpoint::counts() const {
  const Json document = control("counts");
  LoopbackCounts counts;
  for (const auto& [name, n] : document.at("operations").items()) counts.operations[name] = n.get<long>();
  // JSON object keys are strings, so the attempt "2" is turned into the number 2 that retries()
  // compares.
  for (const auto& [attempt, n] : document.at("attempts").items()) counts.attempts[std::stoi(attempt)] = n.get<long>();
  for (const auto& [kind, n] : document.at("faults").items()) counts.faults[kind] = n.get<long>();
  counts.connections = document.at("connections").get<long>();
  counts.tls_connections = document.at("tls_connections").get<long>();
  // Reads 0 when the answer has no such key, while the fields read with at() throw if missing.
  counts.stalled = document.value("stalled", 0L);
  return counts;
}

long LoopbackCounts::operation(const std::string& name) const {
  const auto found = operations.find(name);
  return found == operations.end() ? 0 : found->second;
}

long LoopbackCounts::requests() const {
  long total = 0;
  for (const auto& [name, n] : operations) total += n;
  return total;
}

long LoopbackCounts::retries() const {
  long total = 0;
  // With attempts {1: 2, 2: 1}, only the one request sent as attempt 2 counts, giving 1.
  for (const auto& [attempt, n] : attempts) total += attempt > 1 ? n : 0;
  return total;
}

void LoopbackEndpoint::fail_next(const std::string& operation, int status, const std::string& code,
                                 const std::string& message, int after) const {
  control("fault", {{"operation", operation}, {"status", status}, {"code", code}, {"message", message}, {"after", after}});
}

void LoopbackEndpoint::chaos(ChaosKind kind, int every, const std::vector<std::string>& operations,
                             bool first_attempt_only) const {
  Json rule = {{"kind", chaos_name(kind)}, {"every", every}, {"first_attempt_only", first_attempt_only}};
  if (!operations.empty()) rule["operations"] = operations;
  control("chaos", rule);
}

void LoopbackEndpoint::lose_next_answer(const std::string& operation, const std::string& contains) const {
  Json fault = {{"operation", operation}, {"lose_answer", true}};
  if (!contains.empty()) fault["contains"] = contains;
  control("fault", fault);
}

int LoopbackEndpoint::hold(const std::string& operation, int after, const std::string& contains) const {
  Json rule = {{"operation", operation}, {"after", after}};
  if (!contains.empty()) rule["contains"] = contains;
  return control("hold", rule).at("hold").get<int>();
}

// Asks again until the endpoint says the hold is reached. The deadline is looked at only after a
// call has answered, so the wait can overrun timeout_seconds by the length of one call, and a
// timeout of 0 still asks once.
void LoopbackEndpoint::wait_for_hold(int hold, int waiting, int timeout_seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  Json request = {{"waiting", waiting}, {"timeout", 30}};
  if (hold != 0) request["hold"] = hold;
  while (!control("hold/wait", request).at("reached").get<bool>()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      throw std::runtime_error("the endpoint's hold " + std::to_string(hold) + " was not reached in " +
                               std::to_string(timeout_seconds) + " s");
    }
  }
}

long LoopbackEndpoint::release_hold(bool serve_waiting) const {
  return control("hold/release", {{"serve_waiting", serve_waiting}}).at("waiting").get<long>();
}

long LoopbackEndpoint::created(const std::string& kind, const std::string& server) const {
  // An unknown kind throws here, so a misspelt one cannot pass for a count of 0; only a server
  // without an entry gives 0.
  const Json by_server = created().at(kind).at("by_server");
  return by_server.contains(server) ? by_server.at(server).get<long>() : 0;
}

std::string LoopbackEndpoint::register_source_server(const std::string& hostname, const std::string& state) const {
  return control("mgn/source-servers", {{"hostname", hostname}, {"state", state}}).at("sourceServerID");
}

void LoopbackEndpoint::register_agents(const std::vector<std::string>& hostnames, int after_polls,
                                       const std::string& state) const {
  control("mgn/agents", {{"hostnames", hostnames}, {"after_polls", after_polls}, {"state", state}});
}

std::string logged_header(const Json& request, const std::string& name) {
  for (const Json& pair : request.at("headers")) {
    // Headers are logged as [name, value] pairs, and the first match wins when a name is repeated.
    if (ascii_lower(pair.at(0).get<std::string>()) == ascii_lower(name)) return pair.at(1).get<std::string>();
  }
  return {};
}

}  // namespace varnmoor::testing
