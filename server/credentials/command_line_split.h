// Splits a credential_process command line into its words the way the AWS
// command line does on POSIX systems (Python's shlex.split): words separated
// by blanks, 'single quotes' taken literally, "double quotes" in which a
// backslash escapes only a double quote or a backslash, and outside quotes a
// backslash that escapes any character. No shell ever sees the line: no
// variables, globs, pipes or redirections.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace varnmoor::credentials {

// Throws std::invalid_argument for an unclosed quote or a trailing backslash.
std::vector<std::string> split_command_line(std::string_view line);

}  // namespace varnmoor::credentials
