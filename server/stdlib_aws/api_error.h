// Turning an AWS error answer into an AWSError.
//
// Reads the XML error forms of the Query protocol (Errors/Error), of STS
// (ErrorResponse/Error) and of S3 (Error), and, when the body is not XML, the
// JSON error objects of REST-JSON services such as MGN.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace varnmoor::wire {

// (code, message) of an XML error body: the first non-empty Code and Message
// elements. ("", "") when the body is not XML; code "UnknownError" when there is
// no Code; the body's first 300 characters when there is no Message.
std::pair<std::string, std::string> error_from_xml(std::string_view body);

// (code, message) of an error answer as raise_api reads them: the XML form
// first, then, for a body that is not XML, a JSON object's "__type" (after its
// last "#") or "code", and its "message" (a member that is a list or map counts
// as missing). Both empty for an unreadable body. Both are cut to
// PEER_TEXT_LIMIT bytes (quote_peer_text), however long the peer made them.
std::pair<std::string, std::string> api_error_parts(std::string_view body);

// Throws AWSError "{what} failed (HTTP {status}): {code} - {message}" with the
// code read from the body (XML first, then a JSON object's "__type" or "code").
[[noreturn]] void raise_api(long status, std::string_view body, const std::string& what);

// A 3xx answer is never followed (the request was signed for this host, and a
// hop elsewhere would take it where the operator did not send it) and never
// read as an answer: throws AWSError "{what} was answered with a redirect (HTTP
// {status}) to {Location}, which is not followed: ..." naming the bucket's
// region when S3 says it, with the body's error code ("Redirect" when it has
// none). `headers` have lower-cased names.
[[noreturn]] void raise_redirect(long status, const std::map<std::string, std::string>& headers,
                                 std::string_view body, const std::string& what);

}  // namespace varnmoor::wire
