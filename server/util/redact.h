// Removing known secret values from text before it is quoted anywhere.
//
// A peer may echo what it was sent (a misconfigured proxy, a hostile
// endpoint): its text can carry the very credentials that signed the request.
// Redactor replaces every occurrence of each secret by a marker, in one pass
// over the text however many secrets it looks for, and in time linear in the
// text whatever the peer wrote.
#pragma once

#include <array>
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
  struct Node {
    char symbol = 0;  // the character that leads here from the parent
    int first_child = -1;
    int next_sibling = -1;
    int failure = 0;                // the node of the longest proper suffix also in the trie
    std::size_t longest_match = 0;  // the longest secret ending here, 0 for none
  };
  // [start, end) of every occurrence of every secret, sorted.
  std::vector<std::pair<std::size_t, std::size_t>> occurrences(std::string_view text) const;
  // `text` with each run of overlapping spans replaced by one marker.
  static std::string masked(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& spans);
  int child_of(int node, char c) const;  // -1 when there is none
  int step(int node, char c) const;      // the automaton's move on `c`

  std::vector<Node> nodes_;  // the trie of the secrets; the root first
  std::array<int, 256> from_root_{};  // the root's child for each byte, 0 (the root) for none
};

}  // namespace varnmoor
