// Small text helpers shared by the transport's files.
#pragma once

#include <string>
#include <string_view>

namespace varnmoor::wire {

// Without leading and trailing ASCII white space.
std::string trim(std::string_view text);

// ASCII letters lower-cased.
std::string lower(std::string_view text);

}  // namespace varnmoor::wire
