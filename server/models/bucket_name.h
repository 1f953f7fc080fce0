// S3's rules for a bucket name. The name goes into the request path of every
// upload as it stands, so one that breaks the rules ("evil/../images") would
// name another bucket or key; it is refused, with the rule it breaks, by the
// plan check, the command line and the window's field, and before any request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnmoor {

// The rule `name` breaks, as the end of a sentence beginning with the name
// ("must be 3 to 63 characters long; it has 2"), or absent when S3 takes it:
// 3 to 63 characters; only lowercase letters, digits, dots and hyphens;
// beginning and ending with a letter or digit; no two dots in a row; not an
// IP address; none of the prefixes and suffixes S3 keeps for itself.
std::optional<std::string> bucket_name_problem(std::string_view name);

// "The S3 bucket name '{name}' {problem}." for a name that breaks a rule; the
// name is quoted cut and with its control characters escaped.
std::string bucket_name_refusal(std::string_view name, const std::string& problem);

}  // namespace varnmoor
