// Fuzzes the reader of the AWS shared files with hostile text. The input is the
// credentials file's text, then (after the first NUL byte, when there is one)
// the config file's text.
//
// Besides the sanitizers' checks: every value of a found profile is a piece of
// one input line, so nothing is read out of bounds or stitched across lines.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "credentials_store/aws_shared_files.h"

namespace {

using varnmoor::credentials_store::SharedProfile;

bool is_piece_of_a_line(std::string_view value, std::string_view credentials, std::string_view config) {
  if (value.empty()) return true;
  if (value.find_first_of("\r\n") != std::string_view::npos) return false;
  return credentials.find(value) != std::string_view::npos || config.find(value) != std::string_view::npos;
}

void check(const SharedProfile& profile, std::string_view credentials, std::string_view config) {
  for (const std::string* value :
       {&profile.access_key_id, &profile.secret_access_key, &profile.session_token, &profile.region}) {
    if (!is_piece_of_a_line(*value, credentials, config)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > varnmoor::credentials_store::MAX_SHARED_FILE_BYTES) return 0;  // the reader never sees more
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view credentials = input.substr(0, split);
  const std::string_view config = split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  (void)varnmoor::credentials_store::parse_ini(input);
  for (const std::string_view name : {"default", "dev", "my dev"}) {
    if (const auto profile = varnmoor::credentials_store::find_profile(name, credentials, config)) {
      check(*profile, credentials, config);
    }
  }
  return 0;
}
