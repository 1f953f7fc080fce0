// varnmoor-cli resources: what the project's live runs created that still
// exists in the AWS account. Describe and List calls only: it changes nothing.
#include <algorithm>
#include <iostream>
#include <map>

#include <fmt/format.h>

#include "commands.h"
#include "live_session.h"
#include "real_aws/account_resources.h"
#include "real_aws/real_aws.h"
#include "util/peer_text.h"

namespace varnmoor::cli {

namespace {

// A cell of the table: a peer's text, cut short and with control characters
// shown as "?", so an answer cannot reach the terminal as escape sequences.
std::string cell(const std::string& text) {
  std::string shown = quote_peer_text(text, 256);
  for (char& c : shown) {
    // The cast matters where char is signed: byte 0xC3 would compare as -61, below 0x20, and the
    // bytes of non-ASCII names would all turn into "?". 0x7f is DEL, the control character above
    // the printable ASCII range.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return shown.empty() ? "-" : shown;
}

// Works in two passes, since a column's width is known only after every row's cells are built. The
// rows carry six cells against five heads: the sixth, the detail, goes last on the line without
// padding, so a long one does not widen the table.
std::string table(const std::vector<AccountResource>& resources) {
  const std::vector<std::string> heads = {"SERVER", "KIND", "ID", "STATE", "FOUND BY"};
  std::vector<std::vector<std::string>> rows;
  for (const AccountResource& r : resources) {
    rows.push_back({cell(r.server), to_string(r.kind), cell(r.id), cell(r.state), to_string(r.found_by), cell(r.detail)});
  }
  std::vector<std::size_t> widths;
  for (const std::string& head : heads) widths.push_back(head.size());
  for (const auto& row : rows) {
    // The bound is the five heads, not the row, so the detail cell takes no part; a row with fewer
    // than five cells would be read past its end. With ids of 19 characters, the ID column grows
    // from 2 to 19.
    for (std::size_t n = 0; n < widths.size(); ++n) widths[n] = std::max(widths[n], row[n].size());
  }
  const auto line = [&](const std::vector<std::string>& values, const std::string& last) {
    std::string text;
    // The inner braces take the width from the next argument: "SERVER" in a column 10 wide gets
    // four spaces of padding, then the two that separate columns.
    for (std::size_t n = 0; n < widths.size(); ++n) text += fmt::format("{:<{}}  ", values[n], widths[n]);
    return text + last + "\n";
  };
  std::string text = line(heads, "DETAIL");
  for (const auto& row : rows) text += line(row, row.back());
  return text;
}

// The listings that failed, by their kind's text (the order both outputs name them in).
std::map<std::string, std::string> failures_by_kind(const ResourceReport& report) {
  std::map<std::string, std::string> failures;
  // If two entries had the same kind text, emplace would keep the first reason and drop the later
  // one.
  for (const auto& [kind, why] : report.failed) failures.emplace(to_string(kind), why);
  return failures;
}

// Values go in as the report holds them, without the shortening or the "-" that cell applies, so
// an empty state stays an empty string. Both lists start as arrays so that an empty one is written
// as [] and not null.
Json as_json(const std::string& path, const std::string& region, const ResourceReport& report) {
  Json resources = Json::array();
  for (const AccountResource& r : report.resources) {
    resources.push_back({{"server", r.server}, {"kind", to_string(r.kind)}, {"id", r.id}, {"state", r.state},
                         {"found_by", to_string(r.found_by)}, {"detail", r.detail}});
  }
  Json gone = Json::array();
  for (const GoneResource& g : report.gone) gone.push_back({{"server", g.server}, {"kind", to_string(g.kind)}, {"id", g.id}});
  return {{"project", path}, {"region", region}, {"resources", resources}, {"gone", gone}, {"failed", failures_by_kind(report)}};
}

std::string summary(const ResourceReport& report) {
  if (report.resources.empty()) return "Nothing the project's runs created still exists in the account.\n";
  const auto recorded = std::count_if(report.resources.begin(), report.resources.end(),
                                      [](const AccountResource& r) { return r.found_by == FoundBy::record; });
  // With five resources, three of them found by record, this says 3 recorded and 2 not. count_if
  // gives a signed count, hence the cast before subtracting from the unsigned size; it cannot
  // exceed that size, so the result does not wrap.
  return fmt::format("{} resource(s) still exist: {} recorded by id in the project, {} not (found by a recorded "
                     "launch token, MGN's tag, or this tool's tag or naming).\n",
                     report.resources.size(), recorded, report.resources.size() - static_cast<std::size_t>(recorded));
}

}  // namespace

Command resources_command() {
  std::vector<OptionSyntax> options{LIVE_OPTION, {.name = "json", .help = "print the listing as one JSON document"}};
  for (auto& option : live_connection_options()) options.push_back(std::move(option));
  return {{.name = "resources",
           .arguments = "PROJECT",
           .summary =
               "List what the project's live runs created that still exists in the AWS account (--live).\n"
               "Instances, image imports and their AMIs, MGN source servers and open multipart uploads of disk\n"
               "images, each with the server it belongs to and how it was found: by the project's record of its\n"
               "id, or else by a recorded launch token, MGN's tag, or this tool's tag or naming. Reads the account\n"
               "in the project's target region with Describe and List calls only: it changes nothing.\n"
               "Exit status 1 when a listing was refused (what it would have shown is missing).",
           .min_positionals = 1,
           .max_positionals = 1,
           .options = std::move(options)},
          [](const ParsedArgs& args) {
            // Comes ahead of the --live test so that a live option given without --live is
            // reported by this check first, not by the general message below.
            reject_live_options_without_live(args);
            if (!args.flag("live")) {
              throw UsageError("resources reads the real AWS account: pass --live (the simulated account keeps "
                               "nothing between runs)");
            }
            const std::string& path = args.positionals[0];
            const MigrationProject project = load_project_file(path);
            // The resources are where the runs made them: the project's target region.
            const LiveSession session = resolve_live_session(args, project.target.region);
            const std::shared_ptr<Provider> account = live_account(session);
            // read_account_resources is given a RealAWS, not the general Provider. The pointer
            // does not own the object, so account must stay in scope while aws is used. A failed
            // cast is a logic_error because it means a mistake in the program, not in what the
            // operator typed.
            auto* aws = dynamic_cast<RealAWS*>(account.get());
            if (aws == nullptr) throw std::logic_error("the live backend is not RealAWS");
            // The account is read first and the answer then matched against the project; the
            // report carries what exists, what is recorded but gone, and which listings failed.
            const ResourceReport report = match_resources(project, read_account_resources(*aws, project));
            const std::string& region = session.credentials.region;

            if (args.flag("json")) {
              std::cout << dump_json(as_json(path, region, report), 2) << "\n";
            } else {
              std::cout << fmt::format("Resources of {} in {} (read only; nothing was changed):\n", path, region);
              if (!report.resources.empty()) std::cout << table(report.resources);
              std::cout << summary(report);
              if (!report.gone.empty()) {
                std::cout << fmt::format("{} recorded resource(s) no longer exist (--json lists them).\n",
                                         report.gone.size());
              }
            }
            // Runs for both output forms and writes to standard error, so with --json standard
            // output still holds a single document. The reason passes through cell here, while the
            // JSON carries it unaltered.
            for (const auto& [kind, why] : failures_by_kind(report)) {
              std::cerr << "varnmoor-cli: could not list " << kind << "s, so none are shown: " << cell(why) << "\n";
            }
            // Resources that still exist, or are gone, do not affect the status; a failed listing
            // does.
            return report.failed.empty() ? EXIT_OK : EXIT_PROBLEMS;
          }};
}

}  // namespace varnmoor::cli
