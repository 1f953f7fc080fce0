#include "inventory/check_ports_field.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace varnmoor::inventory {

namespace {

constexpr std::string_view SEPARATORS = ";, \t";
constexpr std::size_t QUOTED_MAX = 40;  // a part quoted into a warning is cut to this

}  // namespace

std::vector<int> read_check_ports(std::string_view text, int line_no, std::vector<std::string>& warnings) {
  std::vector<int> ports;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(SEPARATORS, at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.size(), text.find_first_of(SEPARATORS, start));
    const std::string_view part = text.substr(start, end - start);
    at = end;
    int port = 0;
    const auto [rest, error] = std::from_chars(part.data(), part.data() + part.size(), port);
    if (error != std::errc() || rest != part.data() + part.size() || port < 1 || port > 65535) {
      warnings.push_back(fmt::format("line {}: check_ports '{}' is no TCP port (1 to 65535); left out", line_no,
                                     part.substr(0, QUOTED_MAX)));
      continue;
    }
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  return ports;
}

}  // namespace varnmoor::inventory
