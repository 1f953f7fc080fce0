// The credential values of one signed request, for removing them from any
// text of the peer's before it is quoted (an error, a log line, a project
// field, a report): a peer that echoes the request must not put them there.
#pragma once

#include "stdlib_aws/credentials_provider.h"
#include "stdlib_aws/http_connection.h"
#include "stdlib_aws/sigv4_signer.h"
#include "util/redact.h"

namespace varnmoor {

// The secret access key and session token the request was signed with, and
// the values of its "authorization", "x-amz-security-token" and
// "x-amz-sso_bearer_token" (single sign-on) headers, each
// also as a peer may echo it: %-encoded and with "/" written "\/" (JSON).
Redactor request_secrets(const AwsKeys& signed_with, const HeaderMap& sent);

// The answer's body and header values with those secrets replaced by the marker.
void redact_answer(const Redactor& secrets, HttpResponse& answer);

}  // namespace varnmoor
