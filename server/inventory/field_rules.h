// The rules by which import reads one field of an inventory record: trimming,
// numbers with unit suffixes, hypervisor, server type, method, image format and
// the disk specification test used when repairing shifted rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "models/enums.h"
#include "util/text.h"

namespace varnmoor::inventory {

// ASCII case folding, as in ascii_lower: other bytes (UTF-8 included) compare as they are.
inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}
inline bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}
// True when `text` equals one of `words`, ignoring case.
template <std::size_t N>
bool one_of_ignoring_case(std::string_view text, const std::string_view (&words)[N]) {
  for (std::string_view word : words) {
    if (equal_ignoring_case(text, word)) return true;
  }
  return false;
}

// The common plain form of a number, digits with an optional fraction and at
// most 15 digits in all ("8", "32.0", "1024.5"), read inline into `value`: the
// digits as a whole number and a power of ten are both exact in a double, so
// the one rounding of the division gives the correctly rounded value, as
// from_chars does. False, `value` untouched, for anything else, which the
// general readers below handle. Import reads every number field this way: the
// value comes back in a register, where an optional<double> went through
// memory and stalled on the reload.
inline bool read_plain_decimal(std::string_view text, double& value) {
  static constexpr double POWERS_OF_TEN[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  if (text.empty() || text.size() > 16) return false;
  std::uint64_t digits = 0;
  std::uint64_t whole_part = 0;
  std::size_t fraction_digits = 0;
  bool in_fraction = false;
  bool fraction_is_zero = true;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = digits * 10 + std::uint64_t(c - '0');
      fraction_digits += in_fraction;
      fraction_is_zero &= !in_fraction || c == '0';
    } else if (c == '.' && !in_fraction) {
      in_fraction = true;
      whole_part = digits;
    } else {
      return false;
    }
  }
  if (text.size() == std::size_t(in_fraction)) return false;  // "." alone
  if (text.size() - in_fraction > 15) return false;
  // A whole number ("8", "32.0") is exact as it stands; no division to wait for.
  if (!in_fraction) {
    value = double(digits);
  } else if (fraction_is_zero) {
    value = double(whole_part);
  } else {
    value = double(digits) / POWERS_OF_TEN[fraction_digits];
  }
  return true;
}

// The same as an optional: absent where read_plain_decimal is false.
inline std::optional<double> parse_plain_decimal(std::string_view text) {
  double value = 0.0;
  if (!read_plain_decimal(text, value)) return std::nullopt;
  return value;
}

// A finite real in decimal notation: optional sign, digits with an optional
// fraction (or a fraction alone), optional exponent. No blanks, no inf or nan.
std::optional<double> parse_decimal(std::string_view text);

// Optional sign and decimal digits, nothing else.
bool is_whole_number(std::string_view text);

// A number field as written in spreadsheets: commas and the suffixes "GB" and
// "GiB" removed (exact case), "TB" and "TiB" removed with the number scaled by
// GB_PER_TB, then trimmed and read by parse_decimal.
std::optional<double> parse_number_field(std::string_view value);
// True for a number field that parse_number_field refuses only because its
// value is beyond what a double holds ("1e400", "1e308TB"): out of range rather
// than not a number.
bool number_field_too_large(std::string_view value);
// The same as parse_number_field, with the plain form read inline; false
// for a value that does not parse, `number` untouched.
inline bool read_number_field(std::string_view value, double& number) {
  if (read_plain_decimal(value, number)) return true;
  const std::optional<double> parsed = parse_number_field(value);
  if (parsed) number = *parsed;
  return parsed.has_value();
}
inline std::optional<double> read_number_field(std::string_view value) {
  double number = 0.0;
  if (!read_number_field(value, number)) return std::nullopt;
  return number;
}

// The Hypervisor value whose text equals the field ignoring case, or whose
// member name equals the field without blanks ignoring case; "Other / Unknown"
// when nothing matches.
const std::string& hypervisor_from(std::string_view field);

// "phys..." or "virt..." (any case); otherwise Physical only when the
// hypervisor field says physical or bare metal.
ServerType server_type_from(std::string_view type_field, std::string_view hypervisor_field);

// The method a field names in any letter case, or absent for an unknown word
// (the empty field is MGN).
std::optional<MigrationMethod> method_from(std::string_view field);

// The image_format field, or else the upper-cased extension of the image file name.
std::string image_format_from(std::string_view format_field, std::string_view image_path);

// True for an empty value or a list of "size" / "name=size[,mount]" entries.
bool looks_like_disk_spec(std::string_view value);

}  // namespace varnmoor::inventory
