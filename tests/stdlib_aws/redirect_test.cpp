// A redirect is what it is: the status and where it points, reported as a
// failure of the call, never followed and never read as the answer.
#include <gtest/gtest.h>

#include "provider/aws_error.h"
#include "stdlib_aws/stdlib_clients.h"
#include "support/keep_alive_server.h"
#include "support/loopback_endpoint.h"
#include "support/test_files.h"

namespace varnmoor {
namespace {

using testing::KeepAliveServer;
using testing::LoopbackEndpoint;

// Points the sts, mgn and s3 clients at a server whose only answer is a fixed redirect, and checks
// the AWSError that each call ends with. redirect() builds the raw HTTP reply, in which each extra
// header must bring its own CRLF because Content-Length follows directly. One server, answering,
// gives that reply, while a second, peer, stands where the Location points. The peer has to start
// first, since its port is written into the Location before the reply is built. The request counts
// of both servers then show what was sent where.
std::string redirect(const std::string& status_line, const std::string& extra_headers, const std::string& body) {
  return "HTTP/1.1 " + status_line + "\r\n" + extra_headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

// Each client kind meets each redirect: before, the Query client failed later
// with an XML parse error, MGN took the empty answer for success, and S3
// reported an unknown error.
TEST(Redirects, AreReportedWithTheirStatusAndLocationAndNeverFollowed) {
  testing::TempFolder folder;
  const auto image = folder.path() / "disk.raw";
  testing::write_pattern_file(image, 1000);
  struct Case {
    std::string label;
    std::string reply_head;
    std::string extra_headers;
    std::string body;
    std::string expected_code;
    // Every entry must occur somewhere in the error message, once {self} has been filled in.
    std::vector<std::string> expected_parts;
  };
  const std::string s3_body =
      "<Error><Code>PermanentRedirect</Code><Message>The bucket you are attempting to access must be addressed "
      "using the specified endpoint.</Message></Error>";
  for (const Case& c : std::vector<Case>{
           {"moved, with a Location", "301 Moved Permanently", "Location: {self}/elsewhere\r\n", "", "Redirect",
            {"(HTTP 301) to {self}/elsewhere, which is not followed: check the endpoint URL and the region"}},
           {"temporary, no Location", "307 Temporary Redirect", "", "", "Redirect",
            {"(HTTP 307) without a Location, which is not followed"}},
           {"S3's wrong-region answer", "301 Moved Permanently", "x-amz-bucket-region: eu-west-1\r\n", s3_body,
            "PermanentRedirect",
            {"(HTTP 301) without a Location", "(the bucket is in eu-west-1)",
             "; PermanentRedirect - The bucket you are attempting to access"}},
       }) {
    for (const std::string service : {"sts", "mgn", "s3"}) {
      SCOPED_TRACE(c.label + " / " + service);
      KeepAliveServer peer({}, "");
      const std::string self = "http://127.0.0.1:" + std::to_string(peer.port());
      // Fills in the first {self}, six characters long, and returns text without one unchanged.
      // The header and the expected message both pass through here, so they name the same port.
      const auto with_self = [&](std::string text) {
        if (const auto at = text.find("{self}"); at != std::string::npos) text.replace(at, 6, self);
        return text;
      };
      KeepAliveServer answering({}, redirect(c.reply_head, with_self(c.extra_headers), c.body));
      const std::string url = "http://127.0.0.1:" + std::to_string(answering.port());
      const StdlibClients clients = stdlib_clients(LoopbackEndpoint::credentials(), url);
      try {
        if (service == "sts") clients.sts->get_caller_identity();
        if (service == "mgn") clients.mgn->describe_jobs();
        if (service == "s3") clients.s3->upload_file(image, "varnmoor-images", "vmie/disk.raw", StdS3::Callback{});
        // Reached only when the call returns normally. ADD_FAILURE records the failure and carries
        // on, so the request counts below are still checked.
        ADD_FAILURE() << "the redirect was taken for an answer";
      } catch (const AWSError& error) {
        const std::string text = error.what();
        EXPECT_EQ(error.code(), c.expected_code) << text;
        EXPECT_NE(text.find(" was answered with a redirect "), std::string::npos) << text;
        for (const std::string& part : c.expected_parts) {
          EXPECT_NE(text.find(with_self(part)), std::string::npos) << text;
        }
      }
      // Both servers are new for each case and service, so these counts belong to this one call.
      EXPECT_EQ(answering.requests().size(), 1u) << "a redirect is not a reason to send again";
      EXPECT_EQ(peer.requests().size(), 0u) << "the Location was visited";
    }
  }
}

}  // namespace
}  // namespace varnmoor
