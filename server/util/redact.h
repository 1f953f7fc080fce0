// Removing known secret values from text before it is quoted anywhere.
//
// A peer may echo what it was sent (a misconfigured proxy, a hostile
// endpoint): its text can carry the very credentials that signed the request.
// Redactor replaces every occurrence of each secret by a marker, in time
// linear in the text whatever the peer wrote.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnmoor {

inline constexpr std::string_view REDACTED_MARKER = "[REDACTED]";

class Redactor {
 public:
  Redactor() = default;
  // Empty values are ignored; a value given twice is searched once.
  explicit Redactor(const std::vector<std::string>& secrets);

  // `text` with every occurrence of every secret replaced by REDACTED_MARKER
  // (overlapping occurrences give one marker).
  std::string redact(std::string_view text) const;
  // The same on `text` itself; untouched (not copied) when it holds no secret.
  void redact_in_place(std::string& text) const;

 private:
  struct Pattern {
    std::string value;
    std::vector<std::size_t> failure;  // the Knuth-Morris-Pratt table of `value`
  };
  // [start, end) of every occurrence of every secret, sorted.
  std::vector<std::pair<std::size_t, std::size_t>> occurrences(std::string_view text) const;
  // Appends [start, end) of every occurrence of `pattern` in `text`.
  static void find_all(const Pattern& pattern, std::string_view text,
                       std::vector<std::pair<std::size_t, std::size_t>>& spans);

  std::vector<Pattern> patterns_;
};

}  // namespace varnmoor
