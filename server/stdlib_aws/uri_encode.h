// Percent-encoding for Signature Version 4 and for the wire.
//
// Two encodings that look alike and must not be mixed up: the signing encoding
// (space as %20, used in canonical URIs and canonical query strings) and the
// form encoding of HTML forms (space as "+", used for Query bodies and request
// targets). Both keep letters, digits and "-._~" and write every other UTF-8
// byte as "%" and two upper-case hex digits.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace varnmoor {

// Ordered key/value pairs: query parameters and Query-protocol forms keep the
// order in which they were added.
using QueryParams = std::vector<std::pair<std::string, std::string>>;

namespace wire {

// SigV4 URI encoding; "/" is kept only with keep_slash.
std::string uri_encode(std::string_view value, bool keep_slash = false);

// SigV4 canonical query string: key and value encoded with uri_encode (slash
// encoded), pairs sorted by encoded key, joined by "&". An empty value still
// gives "key=".
std::string canonical_query(const QueryParams& query);

// Form encoding of one value: space as "+", the unreserved four kept.
std::string form_encode(std::string_view value);

// "k=v&k2=v2" in the pairs' own order, form-encoded.
std::string form_encode_pairs(const QueryParams& pairs);

}  // namespace wire
}  // namespace varnmoor
