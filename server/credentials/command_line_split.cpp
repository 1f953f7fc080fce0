/*
 * Walks the line once, byte by byte, with two pieces of state: the quote character now open, or 0,
 * and the word being built, which is absent between words.
 */
#include "credentials/command_line_split.h"

#include <optional>
#include <stdexcept>

namespace varnmoor::credentials {

std::vector<std::string> split_command_line(std::string_view line) {
  std::vector<std::string> words;
  std::optional<std::string> word;  // set once a word has begun, even an empty '' one
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote == '\'') {
      if (c == '\'') quote = 0;
      else word->push_back(c);
      continue;
    }
    if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\' && i + 1 < line.size() && (line[i + 1] == '"' || line[i + 1] == '\\')) {
        word->push_back(line[++i]);
      } else {
        // A backslash before any other character stays in the word: inside double quotes, a\n
        // remains three characters.
        word->push_back(c);
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (word) words.push_back(std::move(*word));
      word.reset();
      continue;
    }
    // An opening quote begins a word as well, so '' gives an empty argument and a'b c'd gives the
    // one word "ab cd".
    if (!word) word.emplace();
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\\') {
      if (i + 1 >= line.size()) throw std::invalid_argument("the command line ends in a lone backslash");
      word->push_back(line[++i]);
    } else {
      word->push_back(c);
    }
  }
  if (quote != 0) throw std::invalid_argument(std::string("the command line has an unclosed ") + quote + " quote");
  if (word) words.push_back(std::move(*word));
  return words;
}

}  // namespace varnmoor::credentials
