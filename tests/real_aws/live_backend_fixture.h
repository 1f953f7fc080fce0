// A live backend aimed at one loopback AWS endpoint per test suite, whose state
// is reset before every test, and helpers to inject answers and read what was
// sent.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "real_aws/real_aws.h"
#include "support/loopback_endpoint.h"

namespace varnmoor::testing {

class LiveBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { endpoint_ = std::make_unique<LoopbackEndpoint>(); }
  static void TearDownTestSuite() { endpoint_.reset(); }
  void SetUp() override { endpoint().control("reset", Json::object()); }

  static LoopbackEndpoint& endpoint() { return *endpoint_; }

  // A backend on the endpoint with the shortest poll interval.
  static std::unique_ptr<RealAWS> backend(Credentials credentials = LoopbackEndpoint::credentials(),
                                          RealAWSOptions options = {}) {
    options.poll_interval = RealAWS::MIN_POLL_INTERVAL;
    options.transport.endpoint_url = endpoint().url();
    return std::make_unique<RealAWS>(std::move(credentials), std::move(options));
  }

  // The next request of `operation` gets this EC2 answer (the elements inside
  // the response element) with status 200.
  static void answer_next(const std::string& operation, const std::string& inner) {
    const std::string body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + operation +
                             "Response xmlns=\"http://ec2.amazonaws.com/doc/2016-11-15/\"><requestId>raw</requestId>" +
                             inner + "</" + operation + "Response>";
    endpoint().control("fault", {{"operation", operation},
                                 {"raw", {{"status", 200}, {"body", body}, {"content_type", "text/xml;charset=UTF-8"}}}});
  }

  // The requests received for `operation`, in order.
  static std::vector<Json> requests_of(const std::string& operation) {
    std::vector<Json> found;
    for (const Json& request : endpoint().requests()) {
      if (request["operation"] == operation) found.push_back(request);
    }
    return found;
  }

  static std::size_t request_count() { return endpoint().requests().size(); }

  // The form parameters of a Query-protocol request, decoded.
  static std::map<std::string, std::string> form(const Json& request) {
    std::map<std::string, std::string> out;
    const std::string body = request["body"].get<std::string>();
    std::size_t start = 0;
    while (start <= body.size()) {
      std::size_t end = body.find('&', start);
      if (end == std::string::npos) end = body.size();
      const std::string pair = body.substr(start, end - start);
      const std::size_t equals = pair.find('=');
      if (!pair.empty()) out[decoded(pair.substr(0, equals))] = equals == std::string::npos ? "" : decoded(pair.substr(equals + 1));
      start = end + 1;
    }
    return out;
  }

  // "ec2.{operation} failed (HTTP {status}): {code} - {message}": how the
  // transport words a refusal.
  static std::string refusal(const std::string& service, const std::string& operation, int status,
                             const std::string& code, const std::string& message) {
    return service + "." + operation + " failed (HTTP " + std::to_string(status) + "): " + code + " - " + message;
  }

 private:
  static std::string decoded(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '+') {
        out += ' ';
      } else if (text[i] == '%' && i + 2 < text.size()) {
        out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        out += text[i];
      }
    }
    return out;
  }

  static inline std::unique_ptr<LoopbackEndpoint> endpoint_;
};

// The AWSError that `call` ends with; a test failure when it ends otherwise.
inline AWSError failure_of(const std::function<void()>& call) {
  try {
    call();
  } catch (const AWSError& failure) {
    return failure;
  } catch (const std::exception& other) {
    ADD_FAILURE() << "not an AWSError: " << other.what();
    return AWSError("");
  }
  ADD_FAILURE() << "no failure";
  return AWSError("");
}

// A failure's message and code, for comparing both at once.
inline std::pair<std::string, std::string> message_and_code(const AWSError& failure) {
  return {failure.what(), failure.code()};
}

}  // namespace varnmoor::testing
