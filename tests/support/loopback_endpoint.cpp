#include "support/loopback_endpoint.h"

#include <stdexcept>

#include "stdlib_aws/http_connection.h"
#include "stdlib_aws/text_util.h"

namespace varnmoor::testing {

namespace {

std::vector<std::string> command(const std::vector<std::string>& extra) {
  std::vector<std::string> argv{python3(), fixture("aws_endpoint/aws_endpoint.py")};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

}  // namespace

LoopbackEndpoint::LoopbackEndpoint(const std::vector<std::string>& extra) : process_(command(extra)) {}

Credentials LoopbackEndpoint::credentials() {
  Credentials credentials;
  credentials.access_key_id = LOOPBACK_ACCESS_KEY;
  credentials.secret_access_key = LOOPBACK_SECRET_KEY;
  credentials.region = "us-east-1";
  return credentials;
}

Json LoopbackEndpoint::control(const std::string& path, const Json& document) const {
  const HttpConnection connection("http", "127.0.0.1:" + std::to_string(port()));
  const bool post = !document.is_null();
  const HttpResponse answer =
      connection.exchange(post ? "POST" : "GET", "/_control/" + path,
                          {{"Host", "127.0.0.1:" + std::to_string(port())}, {"Content-Type", "application/json"}},
                          RequestBody::from_bytes(post ? document.dump() : ""));
  if (answer.status != 200) throw std::runtime_error("control " + path + " failed: " + answer.body);
  return parse_json(answer.body);
}

Json LoopbackEndpoint::last_request() const {
  const Json all = requests();
  if (all.empty()) throw std::runtime_error("the endpoint has received no request");
  return all.back();
}

void LoopbackEndpoint::fail_next(const std::string& operation, int status, const std::string& code,
                                 const std::string& message, int after) const {
  control("fault", {{"operation", operation}, {"status", status}, {"code", code}, {"message", message}, {"after", after}});
}

std::string logged_header(const Json& request, const std::string& name) {
  for (const Json& pair : request.at("headers")) {
    if (wire::lower(pair.at(0).get<std::string>()) == wire::lower(name)) return pair.at(1).get<std::string>();
  }
  return {};
}

}  // namespace varnmoor::testing
