/*
 * Finds secrets with one Knuth-Morris-Pratt pass over the text per secret, using tables built once
 * in the constructor. The spans of all passes are sorted together, and redact then merges overlaps
 * and copies the text between them.
 */
#include "util/redact.h"

#include <algorithm>

namespace varnmoor {

Redactor::Redactor(const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    // find_all reads value[0] and failure[k - 1], so a pattern must hold at least one byte.
    if (secret.empty()) continue;
    if (std::any_of(patterns_.begin(), patterns_.end(), [&](const Pattern& p) { return p.value == secret; })) continue;
    Pattern pattern{secret, std::vector<std::size_t>(secret.size(), 0)};
    // failure[i] is the length of the longest proper prefix that also ends at i: "abab" gives 0,
    // 0, 1, 2.
    for (std::size_t i = 1, k = 0; i < secret.size(); ++i) {
      while (k > 0 && secret[i] != secret[k]) k = pattern.failure[k - 1];
      if (secret[i] == secret[k]) ++k;
      pattern.failure[i] = k;
    }
    patterns_.push_back(std::move(pattern));
  }
}

void Redactor::find_all(const Pattern& pattern, std::string_view text,
                        std::vector<std::pair<std::size_t, std::size_t>>& spans) {
  const std::string& value = pattern.value;
  for (std::size_t i = 0, k = 0; i < text.size(); ++i) {
    while (k > 0 && text[i] != value[k]) k = pattern.failure[k - 1];
    if (text[i] == value[k]) ++k;
    if (k == value.size()) {
      spans.emplace_back(i + 1 - value.size(), i + 1);
      // Falling back instead of restarting at 0 finds overlapping hits: "aa" in "aaa" gives [0, 2)
      // and [1, 3).
      k = pattern.failure[k - 1];
    }
  }
}

std::vector<std::pair<std::size_t, std::size_t>> Redactor::occurrences(std::string_view text) const {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  for (const Pattern& pattern : patterns_) find_all(pattern, text, spans);
  std::sort(spans.begin(), spans.end());
  return spans;
}

void Redactor::redact_in_place(std::string& text) const {
  // redact builds a separate string before the assignment, so its view of `text` stays valid while
  // being read.
  if (!occurrences(text).empty()) text = redact(text);
}

std::string Redactor::redact(std::string_view text) const {
  const auto spans = occurrences(text);
  if (spans.empty()) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t written = 0;  // text before this is copied or covered
  for (std::size_t i = 0; i < spans.size();) {
    const std::size_t start = spans[i].first;
    std::size_t end = spans[i].second;
    // Merging relies on the sort by start. Spans that merely touch stay apart: "abab" with secret
    // "ab" gives two markers.
    for (++i; i < spans.size() && spans[i].first < end; ++i) end = std::max(end, spans[i].second);
    out.append(text.substr(written, start - written));
    out.append(REDACTED_MARKER);
    written = end;
  }
  out.append(text.substr(written));
  return out;
}

}  // namespace varnmoor
