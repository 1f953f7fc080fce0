#include "util/version.h"

namespace varnmoor {

// VARNMOOR_VERSION is defined for this file alone, so a new version rebuilds one file.
const char* product_version() { return VARNMOOR_VERSION; }

}  // namespace varnmoor
