#include "inventory/field_rules.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <vector>

#include "inventory/inventory_csv.h"

namespace varnmoor::inventory {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Removes every occurrence of `word`; true when there was one.
bool remove_all(std::string& text, std::string_view word) {
  bool found = false;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at)) {
    text.erase(at, word.size());
    found = true;
  }
  return found;
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

// True when `text` with its blanks left out equals `name`, ignoring case.
bool matches_without_blanks(std::string_view name, std::string_view text) {
  std::size_t at = 0;
  for (char c : text) {
    if (is_blank(c)) continue;
    if (at == name.size() || lower(name[at]) != lower(c)) return false;
    ++at;
  }
  return at == name.size();
}

// Plain "123" or "123.45" with at most 15 digits in all: the digits as a whole
// number divided by a power of ten, both exact in a double, so the one rounding
// of the division gives the correctly rounded value (the same as from_chars).
// Absent for anything else; the general reader handles it.
std::optional<double> parse_simple_decimal(std::string_view text) {
  static constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7,
                                            1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::uint64_t digits = 0;
  int count = 0;
  int fraction_digits = 0;
  bool in_fraction = false;
  for (char c : text) {
    if (c == '.' && !in_fraction) {
      in_fraction = true;
      continue;
    }
    if (!is_digit(c) || ++count > 15) return std::nullopt;
    digits = digits * 10 + std::uint64_t(c - '0');
    if (in_fraction) ++fraction_digits;
  }
  return double(digits) / kPowersOfTen[fraction_digits];
}

}  // namespace

// ASCII case folding: header names, keywords and the other words compared here
// are ASCII, and other bytes (UTF-8 included) must pass unchanged.
std::string to_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return out;
}

std::string to_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return out;
}

std::optional<double> parse_decimal(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t number_start = i;
  std::size_t digits = 0;
  while (i < n && is_digit(text[i])) ++i, ++digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (i < n && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < n && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != n) return std::nullopt;
  if (const auto simple = parse_simple_decimal(text.substr(number_start))) return negative ? -*simple : *simple;
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data() + number_start, text.data() + n, value);
  if (error != std::errc() || end != text.data() + n || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

bool is_whole_number(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

std::optional<double> parse_number_field(std::string_view value) {
  if (value.find_first_of(",GT") == std::string_view::npos) return parse_decimal(trim(value));  // plain number
  std::string text(value);
  remove_all(text, ",");
  remove_all(text, "GiB");
  remove_all(text, "GB");
  const bool tib = remove_all(text, "TiB");
  const bool tb = remove_all(text, "TB");
  const std::optional<double> number = parse_decimal(trim(text));
  if (!number || !(tib || tb)) return number;
  const double scaled = *number * GB_PER_TB;
  return std::isfinite(scaled) ? std::optional<double>(scaled) : std::nullopt;
}

const std::string& hypervisor_from(std::string_view field) {
  struct Member {
    std::string_view value, name;
    std::string stored;
  };
  static const std::vector<Member> members = [] {
    std::vector<Member> all;
    for (const auto& entry : enum_entries<Hypervisor>()) {
      all.push_back({entry.value, entry.name, std::string(entry.value)});
    }
    return all;
  }();
  const std::string_view wanted = trim(field);
  for (const auto& member : members) {
    if (equal_ignoring_case(member.value, wanted) || matches_without_blanks(member.name, wanted)) {
      return member.stored;
    }
  }
  return members.back().stored;  // OTHER, the last member
}

ServerType server_type_from(std::string_view type_field, std::string_view hypervisor_field) {
  const std::string type = to_lower(type_field);
  if (type.starts_with("phys")) return ServerType::PHYSICAL;
  if (type.starts_with("virt")) return ServerType::VIRTUAL;
  const std::string hypervisor = to_lower(trim(hypervisor_field));
  if (hypervisor == "physical" || hypervisor == "bare metal" || hypervisor == "bare-metal") {
    return ServerType::PHYSICAL;
  }
  return ServerType::VIRTUAL;
}

std::optional<MigrationMethod> method_from(std::string_view upper_field) {
  for (std::string_view word : {"VMIE", "VM-IMPORT", "IMPORT", "OVA", "VHD"}) {
    if (upper_field == word) return MigrationMethod::VMIE;
  }
  for (std::string_view word : {"EC2", "REBUILD", "NEW"}) {
    if (upper_field == word) return MigrationMethod::EC2;
  }
  if (upper_field.empty() || upper_field == "MGN") return MigrationMethod::MGN;
  return std::nullopt;
}

std::string image_format_from(std::string_view format_field, std::string_view image_path) {
  if (!format_field.empty()) return std::string(format_field);
  // The file name: after the last "/" or "\" (paths may come from Windows hosts).
  const std::size_t slash = image_path.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos ? image_path : image_path.substr(slash + 1);
  // Leading dots belong to the name (".ova" has no extension).
  const std::size_t first = name.find_first_not_of('.');
  if (first == std::string_view::npos) return {};
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot < first) return {};
  return to_upper(name.substr(dot + 1));
}

bool looks_like_disk_spec(std::string_view value) {
  std::string_view rest = trim(value);
  while (true) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view entry = rest.substr(0, semicolon);
    if (!trim(entry).empty()) {
      const std::string_view head = trim(entry.substr(0, entry.find(',')));
      const std::size_t equals = head.find('=');
      if (equals != std::string_view::npos) {
        if (trim(head.substr(0, equals)).empty() || !parse_decimal(trim(head.substr(equals + 1)))) return false;
      } else if (!parse_decimal(head)) {
        return false;
      }
    }
    if (semicolon == std::string_view::npos) return true;
    rest.remove_prefix(semicolon + 1);
  }
}

}  // namespace varnmoor::inventory
