// Fuzzes the reader of REST-JSON answers with hostile bytes. Besides the
// sanitizers' checks: whatever it accepts, the JSON library accepts too and
// reads as the same value, and writing it out never fails.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "stdlib_aws/json_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  varnmoor::Json ours;
  try {
    ours = varnmoor::wire::parse_json_answer(text);
  } catch (const std::runtime_error&) {
    return 0;
  }
  const std::string written = ours.dump();
  if (varnmoor::Json::parse(written) != ours) __builtin_trap();
  return 0;
}
