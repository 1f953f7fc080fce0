// Fuzzes what the program does to outside text before it shows it or acts on
// it: removing credential values from a peer's text, escaping control
// characters for the log, S3's bucket-name rules and the NO_PROXY list.
// Input: secret NUL text NUL host NUL no_proxy. Besides the sanitizers' checks:
//   - a secret sharing no byte with the marker is gone from the redacted text
//     (one that does may form anew across a marker's edge, which no base64
//     key or token can);
//   - escaped text holds no control character, and kept lines are all continuations;
//   - a bucket name taken holds only S3's characters, 3 to 63 of them;
//   - "*" exempts every host from the proxy.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "models/bucket_name.h"
#include "stdlib_aws/proxy_choice.h"
#include "util/control_text.h"
#include "util/redact.h"

namespace {

using varnmoor::fuzz::require;

bool has_control(std::string_view text, bool line_feeds_allowed) {
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\n' && line_feeds_allowed) continue;
    if (byte < 0x20 || byte == 0x7f) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [secret, text, host, no_proxy] = varnmoor::fuzz::split_at_nul<4>(varnmoor::fuzz::as_text(data, size));

  const std::string redacted = varnmoor::Redactor({std::string(secret)}).redact(text);
  const bool apart_from_marker = !secret.empty() && secret.find_first_of(varnmoor::REDACTED_MARKER) == std::string_view::npos;
  if (apart_from_marker) require(redacted.find(secret) == std::string::npos, "a secret is gone from the text");
  if (secret.empty()) require(redacted == text, "nothing to remove leaves the text as it is");

  require(!has_control(varnmoor::escape_control_characters(text), false), "escaped text holds no control character");
  const std::string lines = varnmoor::escape_control_characters_keeping_lines(text);
  require(!has_control(lines, true), "escaped lines hold no control character but line feeds");
  for (std::size_t at = lines.find('\n'); at != std::string::npos; at = lines.find('\n', at + 1)) {
    require(at + 1 == lines.size() || lines[at + 1] == ' ', "every further line is a continuation");
  }

  if (!varnmoor::bucket_name_problem(text)) {
    require(text.size() >= 3 && text.size() <= 63 &&
                text.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789.-") == std::string_view::npos,
            "a bucket name taken holds only S3's characters, 3 to 63 of them");
  }

  varnmoor::exempt_from_proxy(host, no_proxy);
  require(varnmoor::exempt_from_proxy(host, "*"), "\"*\" exempts every host");
  return 0;
}
