// Command-line parsing for varnmoor-cli: one command word, its positional
// arguments and its options, in the usual conventions ("--name value",
// "--name=value", "-o value", "--" ending the options).
#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnmoor::cli {

// Bad usage: the message says what is wrong; the caller adds where to find help.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionSyntax {
  std::string name;        // long name without "--"
  char short_name = '\0';  // single-letter alias, if any
  std::string value_name;  // empty for a flag
  std::string help;
};

struct CommandSyntax {
  std::string name;
  std::string arguments;  // usage text of the positionals, e.g. "PROJECT"
  std::string summary;     // sentences; the first one also stands alone in the overall help
  std::size_t min_positionals = 0;
  std::size_t max_positionals = 0;
  std::vector<OptionSyntax> options;
};

class ParsedArgs {
 public:
  std::vector<std::string> positionals;

  bool flag(const std::string& name) const { return flags_.count(name) > 0; }
  std::optional<std::string> value(const std::string& name) const;
  // The option's value read as a finite real / whole number within [low, high];
  // a UsageError naming the option otherwise.
  std::optional<double> real(const std::string& name, double low, double high) const;
  std::optional<int> whole(const std::string& name, int low, int high) const;

  void set_flag(const std::string& name) { flags_.insert(name); }
  void set_value(const std::string& name, std::string value) { values_[name] = std::move(value); }

 private:
  std::set<std::string> flags_;
  std::map<std::string, std::string> values_;
};

// Parses the arguments after the command word. "--help"/"-h" is a flag "help"
// for every command. Throws UsageError.
ParsedArgs parse_arguments(const CommandSyntax& syntax, const std::vector<std::string>& args);

// "Usage: ..." with the summary and the option list.
std::string command_help(const std::string& program, const CommandSyntax& syntax);

// The command's line in the overall help: its name, then the first sentence of
// its summary, whole, wrapped under itself when it is long.
std::string summary_entry(const CommandSyntax& syntax);

// Whole text `text` read as a real / whole number; `what` names it in the error.
double parse_real_argument(const std::string& text, const std::string& what, double low, double high);
int parse_whole_argument(const std::string& text, const std::string& what, int low, int high);

}  // namespace varnmoor::cli
