// The inventory's "check_ports" column: the TCP ports a launched instance of
// the server must answer on, separated by ";" (as the disks column separates
// its disks), "," or blanks: "22;443".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnmoor::inventory {

// The ports of `text` in order, each once. A part that is no port number
// (1 to 65535) is left out with a warning "line N: ...".
std::vector<int> read_check_ports(std::string_view text, int line_no, std::vector<std::string>& warnings);

}  // namespace varnmoor::inventory
