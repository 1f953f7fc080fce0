// `import`: an inventory CSV (a file, or standard input as "-") or an RVTools
// export of vCenter saved as CSV sheets into a project.
#include <fcntl.h>

#include <algorithm>
#include <iostream>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "arguments.h"
#include "commands.h"
#include "inventory/import_any.h"
#include "inventory/inventory_csv.h"
#include "inventory/server_limits.h"
#include "models/project.h"
#include "sizing/sizing.h"
#include "util/descriptor.h"
#include "util/file_io.h"
#include "util/text.h"

namespace varnmoor::cli {

namespace {

constexpr std::size_t HEAD_BYTES = 64 * 1024;   // enough for any header line worth a hint
constexpr std::size_t WARNING_BLOCK = 64 * 1024;  // warnings are written in blocks, not line by line

// The first bytes of a file, for a message about its first line; empty when
// it cannot be read (the import has said why by then).
std::string head_of_file(const std::string& path) {
  const Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return {};
  std::string head(HEAD_BYTES, '\0');
  const long got = read_fully(file.get(), head.data(), head.size());
  head.resize(got < 0 ? 0 : std::size_t(got));
  return head;
}

// A hint when the first line is separated by semicolons or tabs rather than
// commas (a spreadsheet saved with another list separator).
std::string separator_hint(std::string_view head) {
  const std::string_view line = head.substr(0, head.find('\n'));
  const auto commas = std::count(line.begin(), line.end(), ',');
  const auto semicolons = std::count(line.begin(), line.end(), ';');
  const auto tabs = std::count(line.begin(), line.end(), '\t');
  if (std::max(semicolons, tabs) <= commas) return {};
  return fmt::format(
      " Its first line is separated by {}; Varnmoor reads comma-separated files: save it as CSV with commas "
      "(\"CSV UTF-8 (comma delimited)\") and import it again.",
      semicolons >= tabs ? "semicolons" : "tabs");
}

// True for where a warning says it comes from: "line 7" in an inventory CSV,
// "vInfo row 7" in a sheet of an export.
bool is_warning_place(std::string_view place) {
  if (!place.starts_with("line ")) {
    const std::size_t row = place.find(" row ");
    if (row == std::string_view::npos || row == 0) return false;
    place.remove_prefix(row + 1);
  }
  place.remove_prefix(place.find(' ') + 1);
  return !place.empty() && std::all_of(place.begin(), place.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// What a warning says without its line or row number and the values it
// quotes, up to the end of its first sentence: "non-numeric cpus='...'".
std::string warning_kind(std::string_view warning) {
  const std::size_t colon = warning.find(": ");
  if (colon != std::string_view::npos && is_warning_place(warning.substr(0, colon))) warning.remove_prefix(colon + 2);
  const std::size_t sentence_end = warning.find(". ");
  if (sentence_end != std::string_view::npos) warning = warning.substr(0, sentence_end + 1);
  std::string kind;
  bool quoted = false;
  for (const char c : warning) {
    if (c == '\'') {
      kind += quoted ? "...'" : "'";
      quoted = !quoted;
    } else if (!quoted) {
      kind += c;
    }
  }
  if (quoted) kind += "...";
  return kind;
}

// Every warning on standard error after `label` ("CSV: ...", "RVTools: ..."),
// then one line per kind with its count, so a long run of warnings ends with
// what it amounted to.
void print_warnings(const std::vector<std::string>& warnings, std::string_view label) {
  if (warnings.empty()) return;
  std::vector<std::pair<std::string, std::size_t>> kinds;  // in order of first occurrence
  std::unordered_map<std::string, std::size_t> index;
  std::string block;
  for (const auto& warning : warnings) {
    block += fmt::format("{}: {}\n", label, warning);
    if (block.size() >= WARNING_BLOCK) {
      std::cerr << block;
      block.clear();
    }
    const auto [found, added] = index.try_emplace(warning_kind(warning), kinds.size());
    if (added) kinds.emplace_back(found->first, 0);
    ++kinds[found->second].second;
  }
  for (const auto& [kind, count] : kinds) block += fmt::format("{}: {} warning(s): {}\n", label, count, kind);
  std::cerr << block;
}

// An import writes a new project. Written over a project whose servers a run
// has touched, it would drop the only record of what those runs created in
// AWS (instances, MGN ids, histories): that is refused. A file that is not a
// project (or is damaged) is written over as before.
void refuse_overwriting_run_records(const std::optional<std::string>& output) {
  if (!output || *output == "-") return;
  std::error_code error;
  if (!std::filesystem::is_regular_file(*output, error)) return;
  MigrationProject existing;
  try {
    existing = MigrationProject::load(*output);
  } catch (const std::exception&) {
    return;
  }
  const auto with_runs = std::count_if(existing.servers.begin(), existing.servers.end(),
                                       [](const SourceServer& server) { return server.has_run_resources(); });
  if (with_runs == 0) return;
  throw std::runtime_error(fmt::format(
      "cannot import over {}: it holds the run records of {} server(s) (MGN ids, instances, history), the only "
      "record of what their runs created in AWS; write the import to a new file with -o",
      *output, with_runs));
}

// The servers of an inventory CSV (standard input as "-"), with the hint of an
// error when its first line names no inventory column.
inventory::ImportResult import_inventory_csv(const std::string& source) {
  const bool from_input = source == "-";
  const std::string name = from_input ? "standard input" : source;
  std::string input_text;
  inventory::ImportResult result;
  if (from_input) {
    input_text = read_file("/dev/stdin");
    const std::size_t checked = inventory::checked_inventory_text(name, input_text).size();
    input_text.erase(0, input_text.size() - checked);  // a byte-order mark
    result = inventory::import_csv(input_text, true);
  } else {
    result = inventory::import_csv(source);
  }
  if (result.columns.empty()) {
    const std::string head = from_input ? input_text.substr(0, HEAD_BYTES) : head_of_file(source);
    if (head.size() < HEAD_BYTES && trim(head).empty()) {
      throw std::runtime_error(fmt::format(
          "cannot import {}: it is empty; an inventory CSV starts with a header line such as "
          "hostname,ip_address,cpus,ram_gb",
          name));
    }
    throw std::runtime_error(fmt::format(
        "cannot import {}: its first line names no inventory column (such as hostname, ip_address, cpus, "
        "ram_gb); is it an inventory CSV?{}",
        name, separator_hint(head)));
  }
  return result;
}

// The servers of the files named, read as what they are (an RVTools export or
// an inventory CSV, standard input as "-"), and the label of their warnings.
inventory::KindedImport import_sources(const std::vector<std::string>& sources) {
  if (sources.size() == 1 && sources.front() == "-") return {.result = import_inventory_csv("-")};
  inventory::ImportInput input;
  try {
    input = inventory::import_input_of(sources);
  } catch (const inventory::SeveralInventoryFiles& several) {
    throw UsageError(fmt::format(
        "'import' takes one inventory CSV, but got '{}' as well; several files are read only as the CSV sheets of "
        "one RVTools export (RVTools_tabvInfo.csv, RVTools_tabvDisk.csv, ...), and none of these is a vInfo sheet",
        several.second()));
  }
  if (input.kind == inventory::ImportKind::INVENTORY_CSV) return {.result = import_inventory_csv(sources.front())};
  return {.kind = input.kind, .result = inventory::import_input(input)};
}

// The files named, for the closing line: "a.csv", "a.csv, b.csv".
std::string joined_names(const std::vector<std::string>& sources) { return fmt::format("{}", fmt::join(sources, ", ")); }

}  // namespace

Command import_command() {
  return {{.name = "import",
           .arguments = "FILE...",
           .summary = "Import an inventory CSV (\"-\" reads standard input) or an RVTools export: its .xlsx workbook\n"
                      "or its CSV sheets (a vInfo CSV, a folder of RVTools_tab*.csv files, or several of them),\n"
                      "right-size every server that has no target instance type, and write a project file (to\n"
                      "standard output without -o). Warnings go to standard error, followed by a count of each kind.",
           .min_positionals = 1,
           .max_positionals = std::numeric_limits<std::size_t>::max(),
           .options = {PROJECT_OUTPUT_OPTION}},
          [](const ParsedArgs& args) {
            const auto& sources = args.positionals;
            const std::string name = sources.size() == 1 && sources.front() == "-" ? "standard input"
                                                                                   : joined_names(sources);
            const auto output = args.value("output");
            for (const auto& source : sources) {
              if (source != "-") refuse_output_over_input(source, output);
            }
            refuse_overwriting_run_records(output);
            auto [kind, imported] = import_sources(sources);
            auto& [servers, warnings, columns] = imported;
            print_warnings(warnings, inventory::warning_label(kind));
            if (servers.empty()) {
              std::cerr << "varnmoor-cli: no servers imported from " << name << "; nothing written\n";
              return EXIT_PROBLEMS;
            }
            for (auto& server : servers) {
              // A server whose CPU count or memory was left empty is not sized on a guess:
              // validate reports it until the operator enters the value.
              if (server.target_instance_type.empty() && inventory::sizing_values_known(server)) {
                server.target_instance_type = sizing::right_size(server.cpus, server.ram_gb);
              }
            }
            MigrationProject project;
            project.servers = std::move(servers);
            write_project(project, output);
            std::cerr << fmt::format("Imported {} server(s) from {}\n", project.servers.size(), name);
            return EXIT_OK;
          }};
}

}  // namespace varnmoor::cli
