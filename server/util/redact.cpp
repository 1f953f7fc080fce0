#include "util/redact.h"

#include <algorithm>

namespace varnmoor {

// The secrets as one Aho-Corasick automaton over a trie kept in flat arrays:
// each node lists its children through first_child/next_sibling, so building
// one per request allocates a few vectors, not a node each.
Redactor::Redactor(const std::vector<std::string>& secrets) {
  nodes_.push_back(Node{});
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;  // a value given twice lands on the same node
    int node = 0;
    for (const char c : secret) {
      int child = child_of(node, c);
      if (child < 0) {
        child = static_cast<int>(nodes_.size());
        nodes_.push_back(Node{.symbol = c, .next_sibling = nodes_[node].first_child});
        nodes_[node].first_child = child;
      }
      node = child;
    }
    nodes_[node].longest_match = secret.size();
  }
  for (int child = nodes_[0].first_child; child >= 0; child = nodes_[child].next_sibling) {
    from_root_[static_cast<unsigned char>(nodes_[child].symbol)] = child;
  }
  // Breadth first: a node's failure link is the longest proper suffix of its
  // text that is also in the trie, and its longest match covers that suffix's.
  std::vector<int> queue;
  for (int child = nodes_[0].first_child; child >= 0; child = nodes_[child].next_sibling) queue.push_back(child);
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const int node = queue[i];
    for (int child = nodes_[node].first_child; child >= 0; child = nodes_[child].next_sibling) {
      queue.push_back(child);
      nodes_[child].failure = step(nodes_[node].failure, nodes_[child].symbol);
      nodes_[child].longest_match = std::max(nodes_[child].longest_match, nodes_[nodes_[child].failure].longest_match);
    }
  }
}

int Redactor::child_of(int node, char c) const {
  for (int child = nodes_[node].first_child; child >= 0; child = nodes_[child].next_sibling) {
    if (nodes_[child].symbol == c) return child;
  }
  return -1;
}

int Redactor::step(int node, char c) const {
  for (; node != 0; node = nodes_[node].failure) {
    if (const int child = child_of(node, c); child >= 0) return child;
  }
  return from_root_[static_cast<unsigned char>(c)];
}

std::vector<std::pair<std::size_t, std::size_t>> Redactor::occurrences(std::string_view text) const {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  if (nodes_.size() <= 1) return spans;
  // One pass whatever the number of secrets; a shorter secret ending where a
  // longer one ends lies inside it, so the longest alone is kept.
  int node = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    node = step(node, text[i]);
    if (const std::size_t length = nodes_[node].longest_match; length > 0) spans.emplace_back(i + 1 - length, i + 1);
  }
  std::sort(spans.begin(), spans.end());
  return spans;
}

void Redactor::redact_in_place(std::string& text) const {
  const auto spans = occurrences(text);
  if (!spans.empty()) text = masked(text, spans);
}

std::string Redactor::redact(std::string_view text) const {
  const auto spans = occurrences(text);
  if (spans.empty()) return std::string(text);
  return masked(text, spans);
}

std::string Redactor::masked(std::string_view text, const std::vector<std::pair<std::size_t, std::size_t>>& spans) {
  std::string out;
  out.reserve(text.size());
  std::size_t written = 0;  // text before this is copied or covered
  for (std::size_t i = 0; i < spans.size();) {
    const std::size_t start = spans[i].first;
    std::size_t end = spans[i].second;
    for (++i; i < spans.size() && spans[i].first < end; ++i) end = std::max(end, spans[i].second);
    out.append(text.substr(written, start - written));
    out.append(REDACTED_MARKER);
    written = end;
  }
  out.append(text.substr(written));
  return out;
}

}  // namespace varnmoor
