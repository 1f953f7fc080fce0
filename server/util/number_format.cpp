/*
 * Turns doubles into text, and rounds them by way of text. append_real takes the shortest digits
 * from std::to_chars and lays them out again by decimal exponent. format_general and format_fixed
 * use snprintf; format_grouped and round_half_even both build on format_fixed, so they round
 * alike.
 */
#include "util/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace varnmoor {

void append_real(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The shortest round-trip digits, in the scientific form "-d.ddde+XX".
  char buffer[48];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, std::size_t(end - buffer));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  char digits[24];
  std::size_t count = 0;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits[count++] = c;
  }
  int exponent = 0;
  // from_chars accepts a minus sign but no plus, so a '+' is stepped over.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
  // The value is 0.DIGITS times ten to the power `point`.
  const int point = exponent + 1;
  const std::string_view all(digits, count);
  // 0.0001 has exponent -4 and point -3, giving "0." and three zeros; 1e16 has point 17 and takes
  // the exponent form.
  if (point > -4 && point <= 16) {
    if (point <= 0) {
      out += "0.";
      out.append(std::size_t(-point), '0');
      out += all;
    } else if (std::size_t(point) >= count) {
      out += all;
      out.append(std::size_t(point) - count, '0');
      out += ".0";
    } else {
      out += all.substr(0, std::size_t(point));
      out += '.';
      out += all.substr(std::size_t(point));
    }
    return;
  }
  out += all[0];
  if (count > 1) {
    out += '.';
    out += all.substr(1);
  }
  char exponent_text[16];
  std::snprintf(exponent_text, sizeof exponent_text, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  out += exponent_text;
}

std::string format_real(double value) {
  std::string text;
  append_real(text, value);
  return text;
}

std::string format_general(double value, int precision) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
  return buffer;
}

// glibc's printf converts the exact binary value and breaks exact ties to even,
// which is the rounding wanted here.
std::string format_fixed(double value, int decimals) {
  // The largest double has 309 digits before the point, so up to 200 decimals fit.
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

std::string format_grouped(double value, int decimals) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
  const std::string plain = format_fixed(value, decimals);
  const std::size_t sign = plain[0] == '-' ? 1 : 0;
  // Without decimals there is no '.', and npos is clamped to the end of the text.
  const std::size_t point = std::min(plain.find('.'), plain.size());
  std::string out = plain.substr(0, sign);
  for (std::size_t i = sign; i < point; ++i) {
    // Counts the digits left before the point: "-12000.5" has point 6, so the comma goes in before
    // index 3.
    if (i > sign && (point - i) % 3 == 0) out += ',';
    out += plain[i];
  }
  out += plain.substr(point);
  return out;
}

double round_half_even(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  // The sign survives the trip through text: -0.04 to one place reads back as negative zero.
  return std::strtod(format_fixed(value, decimals).c_str(), nullptr);
}

}  // namespace varnmoor
