// Fuzzes the reading of WS-Management answers from a WinRM host with hostile
// bodies: shell and command identifiers, received output and SOAP faults.
// Besides the sanitizers' checks: a body that is not the expected answer fails
// with std::runtime_error and nothing else, and a fault is absent or named.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "discovery/wsman_messages.h"
#include "fuzz_input.h"

namespace wsman = varnmoor::wsman;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = varnmoor::fuzz::as_text(data, size);
  try {
    (void)wsman::parse_shell_id(body);
  } catch (const std::runtime_error&) {
  }
  try {
    (void)wsman::parse_command_id(body);
  } catch (const std::runtime_error&) {
  }
  try {
    (void)wsman::parse_receive(body);
  } catch (const std::runtime_error&) {
  }
  if (const auto fault = wsman::parse_fault(body)) (void)fault->timed_out();
  return 0;
}
