/*
 * Writes command results, asks for confirmation, and loads and saves projects for the commands.
 * Results go either to a file or to standard output, and a failed write to standard output
 * surfaces as an exception. write_project without a path hands its text to write_output, which
 * drains buffered output through flush_standard_output before writing to the descriptor, so the
 * order of printing holds. Questions and load notes go to standard error, apart from the results.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <fmt/format.h>

#include "backends/provider_factory.h"
#include "commands.h"
#include "models/project_journal.h"
#include "simulator/demo_credentials.h"
#include "util/descriptor.h"
#include "util/file_io.h"
#include "util/text.h"

namespace varnmoor::cli {

void write_output(const std::optional<std::string>& path, const std::string& text) {
  if (path) {
    write_file_atomic(*path, text);
    return;
  }
  flush_standard_output();  // what was printed before goes first
  // Straight to the descriptor: a failure mid-way has its own reason, not a stale one.
  if (const int error = write_fully(STDOUT_FILENO, text)) {
    throw std::runtime_error(std::string("cannot write to standard output: ") + std::strerror(error));
  }
}

void flush_standard_output() {
  // Cleared first, so that the value read below cannot stem from an earlier call; if it is still
  // zero, the message ends without a reason.
  errno = 0;
  std::cout.flush();  // through to the C stream, which std::cout writes to
  const bool flushed = std::fflush(stdout) == 0;
  const int error = errno;
  // The stream states count too: an earlier failed write leaves its mark even when nothing remains
  // to flush now.
  if (flushed && std::cout && !std::ferror(stdout)) return;
  throw std::runtime_error(std::string("cannot write to standard output") +
                           (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
}

bool confirmed_on_terminal(const ParsedArgs& args, const std::string& question, const std::string& without_terminal) {
  if (args.flag("yes")) return true;
  if (::isatty(STDIN_FILENO) != 1) throw UsageError(without_terminal);
  std::cerr << question << " [y/N] " << std::flush;
  std::string answer;
  // End of input counts as an empty answer, hence as no. " Yes\r" is trimmed and lowered to "yes"
  // and accepted.
  if (!std::getline(std::cin, answer)) answer.clear();
  const std::string word = ascii_lower(trim(answer, " \t\r"));  // and the CR of a CRLF line end
  return word == "y" || word == "yes";
}

const OptionSyntax PROJECT_OUTPUT_OPTION{
    .name = "output", .short_name = 'o', .value_name = "PROJECT", .help = "write the project here instead"};

void refuse_output_over_input(const std::string& input, const std::optional<std::string>& output) {
  if (output && same_file(input, *output)) {
    throw std::runtime_error(fmt::format(
        "the output {} is the input file {}; writing it would replace what is being read: choose another output",
        *output, input));
  }
}

MigrationProject load_project_file(const std::string& path) {
  std::vector<std::string> notes;
  MigrationProject project;
  try {
    project = MigrationProject::load(path, &notes);
  } catch (const JournalTooNew&) {
    // Handlers are tried in order, so this one must precede the general one, which would add a
    // misleading hint about the file format.
    throw;  // says what it is and what to do
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string(error.what()) + " (expected a project file written by Varnmoor)");
  }
  // Reached only after a successful load: when loading throws, the notes gathered so far are not
  // printed.
  std::string block;
  for (const auto& note : notes) block += "Project file: " + note + "\n";
  std::cerr << block;
  return project;
}

void write_project(MigrationProject& project, const std::optional<std::string>& path) {
  if (path) {
    project.save(*path);
    return;
  }
  // This path does not go through save, so the time is set here, in the caller's own project.
  project.updated = now_epoch();
  write_output(std::nullopt, project.to_text());
}

std::shared_ptr<Provider> simulated_account(const std::string& region, double failure_rate, double speed) {
  return provider_factory("simulated", sim::demo_credentials(region),
                          ProviderOptions{.simulate_failure_rate = failure_rate, .speed = speed});
}

}  // namespace varnmoor::cli
