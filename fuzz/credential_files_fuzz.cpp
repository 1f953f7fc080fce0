// Fuzzes the reading of the per-user files with hostile contents, through the
// store's own functions on files in a private home folder made for the run.
// The input is credentials.json, then (after a NUL byte) settings.json, then
// (after another NUL byte, when present) fernet.key; without that third part
// the key is a fixed valid key, so that seeded "enc:v1:" values decrypt.
// Besides the sanitizers' checks:
//   - neither load throws: a damaged file reads as no credentials or as empty
//     settings, a value that cannot be decrypted as empty;
//   - settings always read as a JSON object, credentials always as UTF-8.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "credentials_store/credentials_store.h"
#include "fuzz_input.h"
#include "util/utf8.h"

namespace {

using varnmoor::fuzz::require;
namespace store = varnmoor::credentials_store;

// The key that the seeded tokens were made with.
constexpr std::string_view FIXED_KEY = "dmFybm1vb3ItZnV6ei1rZXktMzItYnl0ZXMtbG9uZyE=";

std::string g_home;
std::string g_app_dir;

void remove_home() {
  std::error_code ignored;
  std::filesystem::remove_all(g_home, ignored);
}

// Removed first and written anew: a file truncated and written again would be
// flushed to disk on closing, which makes a run a hundred times slower.
void write(const std::string& name, std::string_view contents) {
  const std::string path = g_app_dir + "/" + name;
  ::unlink(path.c_str());
  std::ofstream out(path, std::ios::binary);
  out.write(contents.data(), std::streamsize(contents.size()));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char home[] = "/tmp/varnmoor-fuzz-home-XXXXXX";
  if (!::mkdtemp(home)) varnmoor::fuzz::broken("a private home folder can be made");
  g_home = home;
  std::atexit(remove_home);
  ::setenv("HOME", home, 1);
  g_app_dir = store::app_dir().string();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = varnmoor::fuzz::as_text(data, size);
  const auto [credentials, settings, key] = varnmoor::fuzz::split_at_nul<3>(input);
  const bool key_given = std::count(input.begin(), input.end(), '\0') >= 2;
  write(std::string(store::CRED_FILE), credentials);
  write(std::string(store::SETTINGS_FILE), settings);
  write(std::string(store::KEY_FILE), key_given ? key : FIXED_KEY);

  if (const auto loaded = store::load_credentials()) {
    for (const std::string* value :
         {&loaded->access_key_id, &loaded->secret_access_key, &loaded->session_token, &loaded->region,
          &loaded->profile}) {
      require(varnmoor::is_valid_utf8(*value), "credentials read as UTF-8");
    }
  }
  require(store::load_settings().is_object(), "settings read as a JSON object");
  return 0;
}
