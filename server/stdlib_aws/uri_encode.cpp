#include "stdlib_aws/uri_encode.h"

#include <algorithm>

namespace varnmoor::wire {

namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void append_escape(std::string& out, unsigned char c) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  out += '%';
  out += HEX[c >> 4];
  out += HEX[c & 0x0F];
}

}  // namespace

std::string uri_encode(std::string_view value, bool keep_slash) {
  std::string out;
  out.reserve(value.size() * 3);
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c) || (keep_slash && c == '/')) {
      out += ch;
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

std::string canonical_query(const QueryParams& query) {
  // Pairs are ordered by their encoded keys, as AWS orders them when it checks
  // a signature. For keys of letters and digits this is the raw order; for a
  // non-ASCII key it is not ("%E1..." sorts before "P").
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(query.size());
  for (const auto& [key, value] : query) encoded.emplace_back(uri_encode(key), uri_encode(value));
  std::stable_sort(encoded.begin(), encoded.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (const auto& [key, value] : encoded) {
    if (!out.empty()) out += '&';
    out += key;
    out += '=';
    out += value;
  }
  return out;
}

std::string form_encode(std::string_view value) {
  std::string out;
  out.reserve(value.size() * 3);
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (is_unreserved(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      append_escape(out, c);
    }
  }
  return out;
}

std::string form_encode_pairs(const QueryParams& pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    if (!out.empty()) out += '&';
    out += form_encode(key);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

}  // namespace varnmoor::wire
