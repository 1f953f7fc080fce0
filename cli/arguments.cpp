/*
 * Matches command-line words against a CommandSyntax and renders that same syntax as help text.
 * parse_arguments walks the words once and sorts them into the flags, values and positionals of a
 * ParsedArgs, leaving values as text. Conversion and range checks wait until a command calls
 * real() or whole(), so a bad number is reported then and not during parsing. Refusals are
 * UsageErrors whose message names the option or command concerned.
 */
#include "arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace varnmoor::cli {

namespace {

// The result points into syntax.options, so it holds while that vector lives unchanged; null means
// no such option.
const OptionSyntax* find_option(const CommandSyntax& syntax, const std::string& name) {
  for (const auto& option : syntax.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

const OptionSyntax* find_short(const CommandSyntax& syntax, char letter) {
  for (const auto& option : syntax.options) {
    if (option.short_name == letter) return &option;
  }
  return nullptr;
}

template <typename Number>
std::optional<Number> parse_whole_text(const std::string& text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars skips no blanks, takes no leading "+" and reports overflow as an error. The end
  // test refuses a mere numeric prefix: "12" passes, "12x" and " 12" do not.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> ParsedArgs::value(const std::string& name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::optional<double> ParsedArgs::real(const std::string& name, double low, double high) const {
  const auto text = value(name);
  // An absent option gives nullopt, which lets the caller supply a default; one that is present
  // but malformed or out of range throws.
  if (!text) return std::nullopt;
  return parse_real_argument(*text, "--" + name, low, high);
}

std::optional<int> ParsedArgs::whole(const std::string& name, int low, int high) const {
  const auto text = value(name);
  if (!text) return std::nullopt;
  return parse_whole_argument(*text, "--" + name, low, high);
}

double parse_real_argument(const std::string& text, const std::string& what, double low, double high) {
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan". NaN compares false with both bounds, so without the
  // isfinite test it would slip through the range check below.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    throw UsageError(fmt::format("{} must be a number, not '{}'", what, text));
  }
  if (value < low || value > high) {
    throw UsageError(fmt::format("{} must be between {} and {}, not {}", what, low, high, text));
  }
  return value;
}

int parse_whole_argument(const std::string& text, const std::string& what, int low, int high) {
  const auto value = parse_whole_text<int>(text);
  if (!value) throw UsageError(fmt::format("{} must be a whole number, not '{}'", what, text));
  if (*value < low || *value > high) {
    throw UsageError(fmt::format("{} must be between {} and {}, not {}", what, low, high, text));
  }
  return *value;
}

ParsedArgs parse_arguments(const CommandSyntax& syntax, const std::vector<std::string>& args) {
  ParsedArgs parsed;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" counts as a positional. A word like "-5" is looked up as a short option unless
    // "--" came before it.
    if (options_ended || arg == "-" || arg.size() < 2 || arg[0] != '-') {
      parsed.positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      parsed.set_flag("help");
      continue;
    }
    const OptionSyntax* option = nullptr;
    std::optional<std::string> inline_value;
    if (arg.starts_with("--")) {
      const std::size_t equals = arg.find('=');
      // For "--name=value" the equals sign is at 6, so 4 characters from position 2 give "name"
      // and the rest "value". "--name=" gives a value that is present but empty.
      const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      if (equals != std::string::npos) inline_value = arg.substr(equals + 1);
      option = find_option(syntax, name);
      if (!option) throw UsageError(fmt::format("'{}' has no option --{}", syntax.name, name));
    } else {
      option = find_short(syntax, arg[1]);
      if (!option) throw UsageError(fmt::format("'{}' has no option -{}", syntax.name, arg[1]));
      if (arg.size() > 2) inline_value = arg.substr(2);
    }
    if (option->value_name.empty()) {
      // A short flag with letters after it, such as "-ab", also ends here: short flags cannot be
      // combined in one word.
      if (inline_value) throw UsageError(fmt::format("--{} takes no value", option->name));
      parsed.set_flag(option->name);
      continue;
    }
    if (!inline_value) {
      if (i + 1 >= args.size()) {
        throw UsageError(fmt::format("--{} needs a value ({})", option->name, option->value_name));
      }
      // The next word is taken whatever it looks like, so a negative number can be a value; the
      // increment keeps the loop from reading it again.
      inline_value = args[++i];
    }
    // Stored under the long name even when the short one was typed. A repeated option keeps its
    // last value.
    parsed.set_value(option->name, *inline_value);
  }
  // Help skips the positional counts, so it can be asked for without the required arguments; an
  // unknown option has already thrown by now.
  if (parsed.flag("help")) return parsed;
  if (parsed.positionals.size() < syntax.min_positionals) {
    throw UsageError(fmt::format("'{}' needs {}", syntax.name, syntax.arguments));
  }
  if (parsed.positionals.size() > syntax.max_positionals) {
    throw UsageError(fmt::format("'{}' takes {}, but got '{}' as well", syntax.name,
                                 syntax.max_positionals == 0 ? std::string("no arguments") : syntax.arguments,
                                 parsed.positionals[syntax.max_positionals]));
  }
  return parsed;
}

std::string command_help(const std::string& program, const CommandSyntax& syntax) {
  std::string text = fmt::format("Usage: {} {}{}{}\n\n{}\n", program, syntax.name,
                                 syntax.arguments.empty() ? "" : " " + syntax.arguments,
                                 syntax.options.empty() ? "" : " [options]", syntax.summary);
  text += "\nOptions:\n";
  for (const auto& option : syntax.options) {
    std::string left = option.short_name ? fmt::format("-{}, --{}", option.short_name, option.name)
                                         : fmt::format("    --{}", option.name);
    if (!option.value_name.empty()) left += " " + option.value_name;
    text += fmt::format("  {:<28} {}\n", left, option.help);
  }
  text += fmt::format("  {:<28} {}\n", "-h, --help", "show this help and exit");
  return text;
}

std::string summary_entry(const CommandSyntax& syntax) {
  constexpr std::size_t WIDTH = 100;
  constexpr std::size_t INDENT = 15;  // two blanks, the name in twelve, a blank
  std::string sentence = syntax.summary;
  std::replace(sentence.begin(), sentence.end(), '\n', ' ');
  // Newlines became blanks first, so a sentence that ends at a line break is found too. The resize
  // keeps the full stop.
  if (const std::size_t end = sentence.find(". "); end != std::string::npos) sentence.resize(end + 1);
  std::string text = fmt::format("  {:<12} ", syntax.name);
  std::size_t column = text.size();
  std::size_t start = 0;
  while (start < sentence.size()) {
    std::size_t end = sentence.find(' ', start);
    if (end == std::string::npos) end = sentence.size();
    const std::string_view word = std::string_view(sentence).substr(start, end - start);
    if (!word.empty()) {
      // The 1 is the separating blank: at column 95 a four-letter word ends at 100 and stays, a
      // five-letter one wraps. At column INDENT the line is still empty, so a word too long for
      // any line is not wrapped again.
      if (column > INDENT && column + 1 + word.size() > WIDTH) {
        text += "\n" + std::string(INDENT, ' ');
        column = INDENT;
      } else if (column > INDENT) {
        text += ' ';
        ++column;
      }
      text += word;
      column += word.size();
    }
    start = end + 1;
  }
  return text + "\n";
}

}  // namespace varnmoor::cli
