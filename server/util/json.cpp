#include "util/json.h"

#include <charconv>
#include <stdexcept>
#include <vector>

#include "util/number_format.h"

namespace varnmoor {

namespace {

// ---- reading -------------------------------------------------------------------

[[noreturn]] void refuse(const std::string& reason) { throw std::runtime_error("invalid JSON: " + reason); }

// Builds the value from the library's parse events (the library's own builder,
// but with a bound on nesting: the events arrive without recursion, and a value
// built from them is bounded too).
class BoundedBuilder {
 public:
  explicit BoundedBuilder(Json& root) : root_(root) {}

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(Json::number_integer_t value) { return place(value); }
  bool number_unsigned(Json::number_unsigned_t value) { return place(value); }
  bool number_float(Json::number_float_t value, const Json::string_t&) { return place(value); }
  bool string(Json::string_t& value) { return place(std::move(value)); }
  bool binary(Json::binary_t& value) { return place(Json::binary(std::move(value))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(Json::string_t& name) {
    pending_ = &(*open_.back())[name];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t, const std::string&, const Json::exception& error) { refuse(error.what()); }

 private:
  // Puts a finished value where the text has it; returns where it now lives.
  Json* put(Json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *pending_ = std::move(value);
    return pending_;
  }
  bool place(Json&& value) {
    put(std::move(value));
    return true;
  }
  bool open(Json&& container) {
    if (open_.size() >= std::size_t(MAX_JSON_DEPTH)) {
      refuse("arrays and maps nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
    }
    // A parent does not grow while a child is open, so the pointer stays valid.
    open_.push_back(put(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;
  Json* pending_ = nullptr;  // the map entry the next value fills
};

// ---- writing -------------------------------------------------------------------

constexpr char HEX_DIGITS[] = "0123456789abcdef";

void append_unit(std::string& out, unsigned unit) {
  const char escape[] = {'\\', 'u', HEX_DIGITS[(unit >> 12) & 15], HEX_DIGITS[(unit >> 8) & 15],
                         HEX_DIGITS[(unit >> 4) & 15], HEX_DIGITS[unit & 15]};
  out.append(escape, sizeof escape);
}

void append_code_point(std::string& out, char32_t code_point) {
  if (code_point <= 0xFFFF) {
    append_unit(out, unsigned(code_point));
    return;
  }
  append_unit(out, 0xD7C0u + unsigned(code_point >> 10));  // surrogate pair
  append_unit(out, 0xDC00u + unsigned(code_point & 0x3FF));
}

struct Decoded {
  char32_t code_point;  // U+FFFD for a malformed sequence
  std::size_t length;   // bytes it takes
};

// The UTF-8 sequence at text[at] (not ASCII). A malformed one ends before the
// first byte that does not fit (that byte is read again as a start of its own),
// and one cut short by the end of the text takes the rest: each becomes one
// U+FFFD, as the library's writer replaces them.
Decoded decode_utf8(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t continuation = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the next byte
  char32_t code_point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    continuation = 1;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    continuation = 2;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    continuation = 3;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return {0xFFFD, 1};
  }
  for (std::size_t k = 1; k <= continuation; ++k) {
    if (at + k >= text.size()) return {0xFFFD, text.size() - at};
    const auto next = static_cast<unsigned char>(text[at + k]);
    if (next < low || next > high) return {0xFFFD, k};
    low = 0x80;
    high = 0xBF;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, continuation + 1};
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  std::size_t plain = 0;  // start of the stretch that needs no escape
  for (std::size_t at = 0; at < text.size();) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      ++at;
      continue;
    }
    out.append(text, plain, at - plain);
    if (c >= 0x80) {
      const Decoded decoded = decode_utf8(text, at);
      append_code_point(out, decoded.code_point);
      at += decoded.length;
    } else {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default: append_unit(out, c); break;  // other controls and DEL
      }
      ++at;
    }
    plain = at;
  }
  out.append(text, plain);
  out += '"';
}

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  char buffer[24];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

// A value that opens nothing: a scalar or an empty array or map.
void append_leaf(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: append_integer(out, value.get<Json::number_integer_t>()); break;
    case Json::value_t::number_unsigned: append_integer(out, value.get<Json::number_unsigned_t>()); break;
    case Json::value_t::number_float: append_real(out, value.get<double>()); break;
    case Json::value_t::string: append_string(out, value.get_ref<const std::string&>()); break;
    case Json::value_t::object: out += "{}"; break;
    case Json::value_t::array: out += "[]"; break;
    default: out += value.dump(); break;  // binary and discarded values, never written by the program
  }
}

}  // namespace

std::string dump_json(const Json& value, int indent) {
  std::string out;
  append_json(out, value, indent);
  return out;
}

void append_json(std::string& out, const Json& value, int indent, std::size_t depth) {
  const bool pretty = indent >= 0;
  const auto new_line = [&](std::size_t level) {
    if (!pretty) return;
    out += '\n';
    out.append((depth + level) * std::size_t(indent), ' ');
  };
  // The containers being written, each with its next element.
  struct Open {
    const Json* container;
    Json::const_iterator next;
  };
  std::vector<Open> open;
  const Json* current = &value;
  while (current) {
    if (current->is_structured() && !current->empty()) {
      out += current->is_object() ? '{' : '[';
      open.push_back({current, current->cbegin()});
    } else {
      append_leaf(out, *current);
    }
    current = nullptr;
    while (!open.empty()) {
      Open& top = open.back();
      if (top.next != top.container->cend()) {
        if (top.next != top.container->cbegin()) out += ',';
        new_line(open.size());
        if (top.container->is_object()) {
          append_string(out, top.next.key());
          out += pretty ? ": " : ":";
        }
        current = &*top.next;
        ++top.next;
        break;
      }
      new_line(open.size() - 1);
      out += top.container->is_object() ? '}' : ']';
      open.pop_back();
    }
  }
}

Json parse_json(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    throw std::runtime_error("invalid JSON: the text starts with a byte-order mark (save it as UTF-8 without BOM)");
  }
  Json root;
  BoundedBuilder builder(root);
  Json::sax_parse(text.begin(), text.end(), &builder);
  return root;
}

Json map_of_distinct_keys(std::initializer_list<std::pair<const char*, Json>> members) {
  Json map = Json::object();
  auto& entries = map.get_ref<Json::object_t&>();
  entries.reserve(members.size());
  for (const auto& [key, value] : members) entries.Container::emplace_back(key, value);
  return map;
}

}  // namespace varnmoor
