// The rules by which import reads one field of an inventory record: trimming,
// numbers with unit suffixes, hypervisor, server type, method, image format and
// the disk specification test used when repairing shifted rows.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "models/enums.h"

namespace varnmoor::inventory {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// Without leading and trailing blanks (space, tab, CR, LF, VT, FF). Inline:
// import trims every field of every record.
inline std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// A finite real in decimal notation: optional sign, digits with an optional
// fraction (or a fraction alone), optional exponent. No blanks, no inf or nan.
std::optional<double> parse_decimal(std::string_view text);

// Optional sign and decimal digits, nothing else.
bool is_whole_number(std::string_view text);

// A number field as written in spreadsheets: commas and the suffixes "GB" and
// "GiB" removed (exact case), "TB" and "TiB" removed with the number scaled by
// GB_PER_TB, then trimmed and read by parse_decimal.
std::optional<double> parse_number_field(std::string_view value);

// The Hypervisor value whose text equals the field ignoring case, or whose
// member name equals the field without blanks ignoring case; "Other / Unknown"
// when nothing matches.
const std::string& hypervisor_from(std::string_view field);

// "phys..." or "virt..." (any case); otherwise Physical only when the
// hypervisor field says physical or bare metal.
ServerType server_type_from(std::string_view type_field, std::string_view hypervisor_field);

// The method a field names, or absent for an unknown word (the empty field is MGN).
std::optional<MigrationMethod> method_from(std::string_view upper_field);

// The image_format field, or else the upper-cased extension of the image file name.
std::string image_format_from(std::string_view format_field, std::string_view image_path);

// True for an empty value or a list of "size" / "name=size[,mount]" entries.
bool looks_like_disk_spec(std::string_view value);

}  // namespace varnmoor::inventory
