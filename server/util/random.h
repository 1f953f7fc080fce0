// Random identifiers.
#pragma once

#include <string>

namespace varnmoor {

// A fresh random (version 4) UUID as 32 lower-case hexadecimal digits, no hyphens.
std::string uuid4_hex();

}  // namespace varnmoor
