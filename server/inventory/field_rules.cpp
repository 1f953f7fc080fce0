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

// Removes every occurrence of `word`, left to right, in one pass over the text
// (an erase per occurrence would move the rest each time: quadratic in a cell
// full of separators); true when there was one.
bool remove_all(std::string& text, std::string_view word) {
  std::size_t write = text.find(word);
  if (write == std::string::npos) return false;
  std::size_t read = write;
  while (read < text.size()) {
    if (text.compare(read, word.size(), word) == 0) {
      read += word.size();
      continue;
    }
    const std::size_t next = std::min(text.find(word, read), text.size());
    std::copy(text.begin() + std::ptrdiff_t(read), text.begin() + std::ptrdiff_t(next),
              text.begin() + std::ptrdiff_t(write));
    write += next - read;
    read = next;
  }
  text.resize(write);
  return true;
}

// True when `text` with its blanks left out equals `name`, ignoring case.
bool matches_without_blanks(std::string_view name, std::string_view text) {
  std::size_t at = 0;
  for (char c : text) {
    if (is_ascii_blank(c)) continue;
    if (at == name.size() || ascii_lower(name[at]) != ascii_lower(c)) return false;
    ++at;
  }
  return at == name.size();
}

// 10^0 to 10^15, all exact in a double.
constexpr double POWERS_OF_TEN[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr int EXACT_DIGITS = 15;

// A comma, "G" or "T": the number field may carry separators or a unit.
bool has_separator_or_unit(std::string_view value) {
  for (char c : value) {
    if (c == ',' || c == 'G' || c == 'T') return true;
  }
  return false;
}

// The rest of parse_decimal, for numbers with an exponent or many digits:
// `number` starts after the sign, `at` is where the digits ended.
std::optional<double> parse_long_decimal(const char* number, const char* at, const char* end, bool negative) {
  if (at < end && (*at == 'e' || *at == 'E')) {
    ++at;
    if (at < end && (*at == '+' || *at == '-')) ++at;
    const char* const exponent = at;
    while (at < end && is_digit(*at)) ++at;
    if (at == exponent) return std::nullopt;
  }
  if (at != end) return std::nullopt;
  double value = 0.0;
  const auto [stop, error] = std::from_chars(number, end, value);
  if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  if (const auto plain = parse_plain_decimal(text)) return plain;
  const char* at = text.data();
  const char* const end = at + text.size();
  bool negative = false;
  if (at < end && (*at == '+' || *at == '-')) negative = *at++ == '-';
  const char* const number = at;
  // The digits, read as one whole number while there are few enough of them.
  std::uint64_t mantissa = 0;
  for (; at < end && is_digit(*at); ++at) mantissa = mantissa * 10 + std::uint64_t(*at - '0');
  std::size_t digits = std::size_t(at - number);
  std::size_t fraction_digits = 0;
  if (at < end && *at == '.') {
    const char* const fraction = ++at;
    for (; at < end && is_digit(*at); ++at) mantissa = mantissa * 10 + std::uint64_t(*at - '0');
    fraction_digits = std::size_t(at - fraction);
    digits += fraction_digits;
  }
  if (digits == 0) return std::nullopt;
  if (at == end && digits <= EXACT_DIGITS) {
    // Digits and power of ten are both exact in a double, so the one rounding
    // of the division gives the correctly rounded value, as from_chars does.
    const double value = double(mantissa) / POWERS_OF_TEN[fraction_digits];
    return negative ? -value : value;
  }
  return parse_long_decimal(number, at, end, negative);
}

bool is_whole_number(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), is_digit);
}

namespace {

// A number field without its separators and unit: the text to read, and
// whether it was in TB.
struct BareNumber {
  std::string text;
  bool in_tb = false;
};
BareNumber without_separators_and_unit(std::string_view value) {
  BareNumber bare{std::string(value)};
  remove_all(bare.text, ",");
  remove_all(bare.text, "GiB");
  remove_all(bare.text, "GB");
  const bool tib = remove_all(bare.text, "TiB");
  const bool tb = remove_all(bare.text, "TB");
  bare.in_tb = tib || tb;
  return bare;
}

}  // namespace

std::optional<double> parse_number_field(std::string_view value) {
  // A plain number, the usual case, has no separator or unit to remove.
  if (const auto plain = parse_decimal(trim(value))) return plain;
  if (!has_separator_or_unit(value)) return std::nullopt;
  const BareNumber bare = without_separators_and_unit(value);
  const std::optional<double> number = parse_decimal(trim(bare.text));
  if (!number || !bare.in_tb) return number;
  const double scaled = *number * GB_PER_TB;
  return std::isfinite(scaled) ? std::optional<double>(scaled) : std::nullopt;
}

bool number_field_too_large(std::string_view value) {
  const BareNumber bare = without_separators_and_unit(value);
  std::string_view text = trim(bare.text);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  if (text.empty() || !(is_digit(text.front()) || text.front() == '.')) return false;
  double number = 0.0;
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (stop != text.data() + text.size()) return false;
  if (error == std::errc::result_out_of_range) {
    // from_chars says the same of a number too close to zero ("1e-400").
    const std::size_t exponent = text.find_first_of("eE");
    return exponent == std::string_view::npos || exponent + 1 == text.size() || text[exponent + 1] != '-';
  }
  return error == std::errc() && bare.in_tb && !std::isfinite(number * GB_PER_TB);
}

namespace {

// A Hypervisor member as the field rule compares it.
struct HypervisorMember {
  std::string_view value, name;
  std::string stored;
};

const std::vector<HypervisorMember>& hypervisor_members() {
  static const std::vector<HypervisorMember> members = [] {
    std::vector<HypervisorMember> all;
    for (const auto& entry : enum_entries<Hypervisor>()) {
      all.push_back({entry.value, entry.name, std::string(entry.value)});
    }
    return all;
  }();
  return members;
}

const std::string& match_hypervisor(std::string_view wanted) {
  const auto& members = hypervisor_members();
  for (const auto& member : members) {
    if (equal_ignoring_case(member.value, wanted) || matches_without_blanks(member.name, wanted)) {
      return member.stored;
    }
  }
  return members.back().stored;  // OTHER, the last member
}

}  // namespace

const std::string& hypervisor_from(std::string_view field) {
  // Most files spell the values exactly; what each exact value matches is
  // worked out once by the full rule.
  static const std::vector<const std::string*> exact_matches = [] {
    std::vector<const std::string*> matches;
    for (const auto& member : hypervisor_members()) matches.push_back(&match_hypervisor(member.value));
    return matches;
  }();
  const std::string_view wanted = trim(field);
  const auto& members = hypervisor_members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (members[i].value == wanted) return *exact_matches[i];
  }
  return match_hypervisor(wanted);
}

ServerType server_type_from(std::string_view type_field, std::string_view hypervisor_field) {
  if (starts_with_ignoring_case(type_field, "phys")) return ServerType::PHYSICAL;
  if (starts_with_ignoring_case(type_field, "virt")) return ServerType::VIRTUAL;
  static constexpr std::string_view BARE_METAL[] = {"physical", "bare metal", "bare-metal"};
  return one_of_ignoring_case(trim(hypervisor_field), BARE_METAL) ? ServerType::PHYSICAL : ServerType::VIRTUAL;
}

std::optional<MigrationMethod> method_from(std::string_view field) {
  static constexpr std::string_view MGN_WORDS[] = {"MGN", ""};
  static constexpr std::string_view VMIE_WORDS[] = {"VMIE", "VM-IMPORT", "IMPORT", "OVA", "VHD"};
  static constexpr std::string_view EC2_WORDS[] = {"EC2", "REBUILD", "NEW"};
  // The words are distinct, so the most common one can be tried first.
  if (one_of_ignoring_case(field, MGN_WORDS)) return MigrationMethod::MGN;
  if (one_of_ignoring_case(field, VMIE_WORDS)) return MigrationMethod::VMIE;
  if (one_of_ignoring_case(field, EC2_WORDS)) return MigrationMethod::EC2;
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
  return ascii_upper(name.substr(dot + 1));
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
