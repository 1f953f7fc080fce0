// Fuzzes the reading of AWS error answers with hostile bodies: XML error forms
// (Query, STS, S3), JSON error objects (MGN) and anything else, as raise_api
// reads them for every failed request. Besides the sanitizers' checks:
//   - raise_api throws AWSError and nothing else, with the code read;
//   - a body that reads as an XML error is taken as one, whatever else it holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "provider/aws_error.h"
#include "stdlib_aws/api_error.h"

namespace {

using varnmoor::fuzz::require;
namespace wire = varnmoor::wire;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = varnmoor::fuzz::as_text(data, size);
  const auto [xml_code, xml_message] = wire::error_from_xml(body);
  const auto [code, message] = wire::api_error_parts(body);
  if (!xml_code.empty()) require(code == xml_code && message == xml_message, "an XML error body is read as XML");
  try {
    wire::raise_api(400, body, "fuzz.Call");
  } catch (const varnmoor::AWSError& error) {
    require(error.code() == code, "the error carries the code read");
    return 0;
  }
  varnmoor::fuzz::broken("raise_api always throws");
}
