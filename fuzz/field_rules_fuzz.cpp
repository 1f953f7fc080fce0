// Fuzzes the readers of single inventory fields: numbers with separators and
// units, the disk list, and the words for hypervisor, server type,
// method and image format. Besides the sanitizers' checks, the fast paths
// agree with the general ones and with the C library:
//   - parse_plain_decimal, when it reads a number, reads the same double as
//     parse_decimal, and read_number_field always gives parse_number_field's answer;
//   - parse_decimal accepts only text that strtod reads whole, as the same value;
//   - every number read is finite, and the disks' sizes too.
// The input is one field, then (after a NUL byte) a second one for the
// two-field rules.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "inventory/field_rules.h"
#include "inventory/inventory_csv.h"

namespace {

using varnmoor::fuzz::require;
namespace inventory = varnmoor::inventory;

bool same_double(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void check_numbers(std::string_view field) {
  const auto general = inventory::parse_decimal(field);
  if (general) {
    require(std::isfinite(*general), "parse_decimal reads finite numbers only");
    const std::string copy(field);
    char* end = nullptr;
    const double c_value = std::strtod(copy.c_str(), &end);
    require(end == copy.c_str() + copy.size(), "parse_decimal accepts only what strtod reads whole");
    require(same_double(c_value, *general), "parse_decimal reads the value strtod reads");
  }
  if (const auto plain = inventory::parse_plain_decimal(field)) {
    require(general && same_double(*plain, *general), "the plain form reads as parse_decimal reads it");
  }
  const auto number = inventory::parse_number_field(field);
  const auto fast = inventory::read_number_field(field);
  require(number.has_value() == fast.has_value() && (!number || same_double(*number, *fast)),
          "read_number_field answers as parse_number_field");
  if (number) require(std::isfinite(*number), "a number field reads as a finite number");
  if (inventory::is_whole_number(field) && field.size() < 300) {
    require(general.has_value(), "a whole number is a decimal number");
  }
}

void check_disks(std::string_view field, double total_gb) {
  const auto disks = inventory::parse_disks(field, total_gb);
  for (std::size_t i = 0; i < disks.size(); ++i) {
    require(disks[i].boot == (i == 0), "the first disk, and only it, is the boot disk");
    require(std::isfinite(disks[i].size_gb), "disk sizes are finite");
    require(!disks[i].name.empty(), "every disk has a name");
  }
  (void)inventory::looks_like_disk_spec(field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [field, other] = varnmoor::fuzz::split_at_nul<2>(varnmoor::fuzz::as_text(data, size));
  check_numbers(field);
  check_disks(field, inventory::parse_number_field(other).value_or(0.0));

  (void)inventory::hypervisor_from(field);
  (void)inventory::server_type_from(field, other);
  (void)inventory::method_from(field);
  (void)inventory::image_format_from(field, other);
  (void)inventory::normalise_header(field);
  return 0;
}
