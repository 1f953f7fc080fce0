// The product's version, defined once by the build (the VERSION of the
// project() line in the top CMakeLists.txt) and shown alike by the window and
// varnmoor-cli.
#pragma once

namespace varnmoor {

// "1.0": digits and dots only.
const char* product_version();

}  // namespace varnmoor
