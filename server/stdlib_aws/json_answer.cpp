/*
 * Parses one JSON text into a Json value in a forward pass over the bytes. The text is first
 * checked as UTF-8. A loop then reads a value, pushes a frame on an explicit stack for an opening
 * bracket, and hands a finished value to the frame on top. A closing bracket turns that frame into
 * a value for the frame below, until the stack is empty and the value is the result. The reading
 * methods share one cursor, and a failure leaves as an exception carrying the cursor's offset.
 */
#include "stdlib_aws/json_answer.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "util/utf8.h"

namespace varnmoor::wire {

namespace {

using Member = std::pair<std::string, Json>;
// The vector an ordered object keeps its members in, filled without the
// per-insert key search of Json's own insertion.
using ObjectMembers = Json::object_t::Container;

// Objects up to this size look for a repeated key by scanning; larger ones
// through a hash table, so a hostile object of many members stays linear.
constexpr std::size_t SMALL_OBJECT = 8;

// A container being read: an object's members so far and its pending key, or
// an array's items.
struct Frame {
  bool is_object = false;
  // Members are kept in text order, repeats included; close() has them merged once the object is
  // complete.
  std::vector<Member> members;
  Json::array_t items;
  std::string key;
};

// Marks members whose key repeats an earlier one as dropped, after giving
// their value to the earlier member: the last value wins, in the first place.
std::vector<bool> merge_repeated_keys(std::vector<Member>& members) {
  // Members are flagged rather than erased, so indexes stay valid during the search. For
  // {"a":1,"b":2,"a":3} the first member becomes 3 and the third is flagged.
  std::vector<bool> dropped(members.size(), false);
  if (members.size() <= SMALL_OBJECT) {
    for (std::size_t i = 1; i < members.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (!dropped[j] && members[j].first == members[i].first) {
          members[j].second = std::move(members[i].second);
          dropped[i] = true;
          break;
        }
      }
    }
    return dropped;
  }
  // The views point at the keys inside members. The loop moves values but no keys, and the vector
  // does not grow, so the views hold as long as the table does.
  std::unordered_map<std::string_view, std::size_t> first_of;
  first_of.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    // For a known key emplace leaves the table as it is, so found still gives the index of the
    // first member with that key.
    const auto [found, inserted] = first_of.emplace(members[i].first, i);
    if (!inserted) {
      members[found->second].second = std::move(members[i].second);
      dropped[i] = true;
    }
  }
  return dropped;
}

// Appends straight to the vector under the ordered object, which does no key check of its own;
// uniqueness rests on the flags computed first. That step must also come before the loop, which
// moves the keys away.
Json make_object(std::vector<Member>&& members) {
  const std::vector<bool> dropped = merge_repeated_keys(members);
  Json object = Json::object();
  auto& container = static_cast<ObjectMembers&>(object.get_ref<Json::object_t&>());
  container.reserve(members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!dropped[i]) container.emplace_back(std::move(members[i].first), std::move(members[i].second));
  }
  return object;
}

// Writes one code point as one to four bytes: the lead byte holds the length mark and top bits,
// each later byte six more bits. U+20AC takes the three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

class Reader {
 public:
  explicit Reader(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  // The outer loop reads the start of a value and the inner loop places finished values. Open
  // containers live in the stack vector, so deep nesting uses heap memory and not the call stack.
  Json document() {
    std::vector<Frame> stack;
    while (true) {
      Json value;
      skip_space();
      if (p_ == end_) fail("unexpected end of the text");
      const char c = *p_;
      if (c == '{' || c == '[') {
        ++p_;
        // Tested before the push, so 512 open containers are accepted and the 513th is refused.
        if (stack.size() >= MAX_JSON_ANSWER_DEPTH) fail("nesting deeper than the limit");
        stack.push_back(Frame{.is_object = c == '{'});
        skip_space();
        // An empty container is closed here, because past this point a key or a value is required
        // and the closing bracket would be refused.
        if (p_ < end_ && *p_ == (c == '{' ? '}' : ']')) {
          ++p_;
          value = close(stack);
        } else {
          if (c == '{') read_key(stack.back());
          continue;  // read the first member's value
        }
      } else if (c == '"') {
        value = string();
      } else if (c == 't' || c == 'f' || c == 'n') {
        value = literal();
      } else {
        value = number();
      }
      // Hand the value to its container; a closing bracket hands that one on.
      while (true) {
        if (stack.empty()) {
          skip_space();
          if (p_ != end_) fail("unexpected text after the value");
          return value;
        }
        // Taken anew in each round, since close() pops the frame that the previous reference
        // named.
        Frame& top = stack.back();
        if (top.is_object) {
          // The key is moved out here; read_key() fills it again after a comma, before the next
          // value is read.
          top.members.emplace_back(std::move(top.key), std::move(value));
        } else {
          top.items.push_back(std::move(value));
        }
        skip_space();
        if (p_ == end_) fail("unexpected end of the text");
        // A comma commits to another entry. In [1,] the outer loop passes the bracket to number(),
        // which refuses it, and in {"a":1,} read_key() misses its quote.
        if (*p_ == ',') {
          ++p_;
          if (top.is_object) read_key(top);
          break;
        }
        if (*p_ != (top.is_object ? '}' : ']')) fail(top.is_object ? "expected ',' or '}'" : "expected ',' or ']'");
        ++p_;
        value = close(stack);
      }
    }
  }

 private:
  [[noreturn]] void fail(const char* reason) const {
    throw std::runtime_error(std::string("invalid JSON: ") + reason + " at offset " + std::to_string(p_ - begin_));
  }

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  static Json close(std::vector<Frame>& stack) {
    // The frame is moved out before the pop, which destroys the stack's element.
    Frame frame = std::move(stack.back());
    stack.pop_back();
    return frame.is_object ? make_object(std::move(frame.members)) : Json(std::move(frame.items));
  }

  // Leaves the cursor just after the colon, where document() goes on to read the member's value.
  void read_key(Frame& frame) {
    skip_space();
    if (p_ == end_ || *p_ != '"') fail("expected a key in quotes");
    frame.key = string();
    skip_space();
    if (p_ == end_ || *p_ != ':') fail("expected ':'");
    ++p_;
  }

  // Expects the cursor on the opening quote and leaves it after the closing one. Unescaped
  // stretches are appended in one go, and bytes from 0x80 up pass unchanged because the whole text
  // was checked as UTF-8 beforehand.
  std::string string() {
    ++p_;  // the opening quote
    std::string out;
    while (true) {
      const char* run = p_;
      while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
      out.append(run, p_);
      if (p_ == end_) fail("unterminated string");
      if (*p_ == '"') {
        ++p_;
        return out;
      }
      // The run ended on something other than the end, a quote or a backslash, so the byte is
      // below 0x20, which JSON allows in a string only as an escape.
      if (*p_ != '\\') fail("control character in a string");
      ++p_;
      if (p_ == end_) fail("unterminated string");
      switch (*p_++) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': append_utf8(out, escaped_code_point()); break;
        default: fail("invalid escape in a string");
      }
    }
  }

  // After "\u": four hex digits, and for a high surrogate the low one that must follow.
  std::uint32_t escaped_code_point() {
    std::uint32_t code_point = hex4();
    if (code_point >= 0xDC00 && code_point <= 0xDFFF) fail("lone low surrogate");
    if (code_point >= 0xD800 && code_point <= 0xDBFF) {
      // The length test comes first, so the two bytes are looked at only when they exist.
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') fail("high surrogate without its low half");
      p_ += 2;
      const std::uint32_t low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) fail("high surrogate without its low half");
      // Each half carries ten bits above its base. For D83D DE00 that is 0x10000 + 0xF400 + 0x200
      // = 0x1F600.
      code_point = 0x10000 + ((code_point - 0xD800) << 10) + (low - 0xDC00);
    }
    return code_point;
  }

  std::uint32_t hex4() {
    if (end_ - p_ < 4) fail("short \\u escape");
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i, ++p_) {
      const char c = *p_;
      // Makes room for the next four bits, so 00e9 builds up to 0xE9.
      value <<= 4;
      if (c >= '0' && c <= '9') value |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f') value |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= static_cast<std::uint32_t>(c - 'A' + 10);
      else fail("invalid \\u escape");
    }
    return value;
  }

  Json literal() {
    for (const auto& [word, value] : {std::pair<std::string_view, Json>{"true", true}, {"false", false}, {"null", nullptr}}) {
      // The remaining length is compared first, so memcmp does not read past the end. Text glued
      // to the word, as in truex, is refused later by document().
      if (static_cast<std::size_t>(end_ - p_) >= word.size() && std::memcmp(p_, word.data(), word.size()) == 0) {
        p_ += word.size();
        return value;
      }
    }
    fail("invalid literal");
  }

  bool digit() const { return p_ < end_ && *p_ >= '0' && *p_ <= '9'; }

  // Walks the JSON grammar first, then converts the marked stretch. The walk is stricter than
  // from_chars, which would accept forms such as 1. or 007.
  Json number() {
    const char* start = p_;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (!digit()) fail("invalid value");
    // A leading zero stands alone. In 01 the number ends after the 0, and document() then refuses
    // the 1.
    if (*p_ == '0') {
      ++p_;
    } else {
      while (digit()) ++p_;
    }
    bool whole = true;
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      whole = false;
      if (!digit()) fail("invalid number");
      while (digit()) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      whole = false;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digit()) fail("invalid number");
      while (digit()) ++p_;
    }
    if (whole) {
      std::int64_t signed_value = 0;
      // Whole numbers keep their exact value where 64 bits suffice: signed first, then unsigned,
      // so 9223372036854775808 becomes unsigned. Larger ones, and negative ones below the signed
      // range, fall through to double.
      if (std::from_chars(start, p_, signed_value).ec == std::errc()) return signed_value;
      std::uint64_t unsigned_value = 0;
      if (*start != '-' && std::from_chars(start, p_, unsigned_value).ec == std::errc()) return unsigned_value;
    }
    double real = 0.0;
    const auto [end, error] = std::from_chars(start, p_, real);
    if (error == std::errc::result_out_of_range) {
      // Underflow reads as zero; a magnitude past the largest double is refused.
      if (decimal_magnitude(start, p_) > 0) fail("number out of range");
      return *start == '-' ? -0.0 : 0.0;
    }
    if (error != std::errc() || end != p_) fail("invalid number");
    return real;
  }

  // The power of ten of a well-formed number's leading digit, roughly: enough to
  // tell an overflow (far above zero) from an underflow (far below).
  static long decimal_magnitude(const char* start, const char* end) {
    const char* p = start + (*start == '-' ? 1 : 0);
    long magnitude = 0;
    while (p < end && *p == '0') ++p;
    const char* integer = p;
    while (p < end && *p >= '0' && *p <= '9') ++p;
    if (p > integer) {
      // Digits before the point, less one: 1234.5 gives 3.
      magnitude = static_cast<long>(p - integer) - 1;
    } else if (p < end && *p == '.') {
      ++p;
      const char* fraction = p;
      while (p < end && *p == '0') ++p;
      // Zeros after the point push the magnitude down: 0.001 has two, which gives -3.
      magnitude = -static_cast<long>(p - fraction) - 1;
    }
    while (p < end && *p != 'e' && *p != 'E') ++p;
    if (p < end) {
      ++p;
      const bool negative = *p == '-';
      if (*p == '+' || *p == '-') ++p;
      long exponent = 0;
      // Stops adding digits once the exponent reaches a million, so an endless exponent cannot
      // overflow the sum; the sign of the result is settled by then for numbers of ordinary
      // length.
      for (; p < end && exponent < 1000000; ++p) exponent = exponent * 10 + (*p - '0');
      magnitude += negative ? -exponent : exponent;
    }
    return magnitude;
  }

  // All three point into the caller's text, which must outlive the Reader. The cursor p_ stays
  // between the other two.
  const char* begin_;
  const char* p_;
  const char* end_;
};

}  // namespace

Json parse_json_answer(std::string_view text) {
  // Must come before the Reader, which copies string bytes without looking at their encoding.
  if (const auto bad = find_invalid_utf8(text)) {
    throw std::runtime_error("invalid JSON: malformed UTF-8 at offset " + std::to_string(*bad));
  }
  return Reader(text).document();
}

}  // namespace varnmoor::wire
