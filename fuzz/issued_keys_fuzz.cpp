// Keys answers of credential processes, metadata endpoints and the sign-on
// portal, their times, and credential_process command lines. Properties: no
// crash; accepted keys hold only printable, blank-free ASCII within their
// bounds (they become request headers); the split of a command line is never
// longer than the line.
#include <cstdint>

#include "credentials/command_line_split.h"
#include "credentials/issued_keys.h"
#include "fuzz_input.h"

namespace {

bool header_safe(const std::string& value, std::size_t limit) {
  if (value.size() > limit) return false;
  for (const char c : value) {
    if (c <= ' ' || c > '~') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varnmoor;
  using namespace varnmoor::credentials;
  const auto parts = fuzz::split_at_nul<2>(fuzz::as_text(data, size));
  for (const KeysShape shape : {KeysShape::process, KeysShape::metadata, KeysShape::sso}) {
    try {
      const AwsKeys keys = keys_from_text(parts[0], shape, "fuzz");
      fuzz::require(header_safe(keys.access_key_id, 128) && !keys.access_key_id.empty(), "key id checked");
      fuzz::require(header_safe(keys.secret_access_key, 256), "secret checked");
      fuzz::require(header_safe(keys.session_token, 8192), "token checked");
    } catch (const std::runtime_error&) {
    }
  }
  (void)parse_iso8601(parts[0].substr(0, 64));
  try {
    std::size_t total = 0;
    for (const std::string& word : split_command_line(parts[1])) total += word.size();
    fuzz::require(total <= parts[1].size(), "split is no longer than the line");
  } catch (const std::invalid_argument&) {
  }
  return 0;
}
