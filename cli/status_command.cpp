// varnmoor-cli status: where every server stands, wave by wave; with --live
// also what the account's MGN listing says and where it disagrees.
#include <iostream>

#include "commands.h"
#include "live_session.h"
#include "provider/aws_error.h"
#include "run_report/fleet_status.h"
#include "util/json.h"

namespace varnmoor::cli {

namespace {

// The account's MGN source servers in one paged listing; none where MGN was
// never used (the service is not initialized there).
std::vector<Json> account_source_servers(Provider& account) {
  try {
    return account.mgn_list_source_servers();
  } catch (const AWSError& failure) {
    // Only this code becomes an empty list. Any other AWSError goes on to the command's handler,
    // which reports it and ends with EXIT_PROBLEMS.
    if (failure.code() != "UninitializedAccountException") throw;
    return {};
  }
}

}  // namespace

Command status_command() {
  std::vector<OptionSyntax> options{
      WAVE_OPTION,
      {.name = "only", .value_name = "HOST,...", .help = "show only these host names"},
      {.name = "json", .help = "print the status as JSON"},
      LIVE_OPTION};
  for (auto& option : live_connection_options()) options.push_back(std::move(option));
  return {{.name = "status",
           .arguments = "PROJECT",
           .summary = "Print where the project's servers stand, wave by wave: how many are not started,\n"
                      "replicating, in sync, awaiting test, cutover or finalize, migrated, failed, or cancelled\n"
                      "or interrupted, and one line per server (host, method, state, what comes next, last\n"
                      "error). With --live the account's MGN source servers are listed once (life cycle,\n"
                      "replication and lag shown) and every server whose record and account disagree is named.",
           .min_positionals = 1,
           .max_positionals = 1,
           .options = std::move(options)},
          [](const ParsedArgs& args) {
            // The connection options are part of the syntax whether or not --live is given, so
            // this check has to come before the project is read.
            reject_live_options_without_live(args);
            const MigrationProject project = load_project_file(args.positionals[0]);
            // The selection is made before the account is contacted, so a bad --only or --wave
            // ends in a UsageError first. The comparison and both output forms then see the
            // selected servers alone.
            const std::vector<SourceServer> servers = selected_servers(args, project.servers);
            // Empty means that no comparison was asked for. An account with no MGN servers still
            // fills it, with a comparison against an empty listing.
            std::optional<report::AccountComparison> account;
            if (args.flag("live")) {
              // Stands outside the try block, so an AWSError thrown while the session is resolved
              // or the account opened is not reported as a failed listing.
              const auto provider = live_account(resolve_live_session(args, project.target.region));
              try {
                account = report::compare_with_account(servers, account_source_servers(*provider));
              } catch (const AWSError& error) {
                std::cerr << "varnmoor-cli: cannot list the account's MGN source servers in "
                          << project.target.region << ": " << error.display() << "\n";
                // Returns before any status is printed: a failed listing gives no report, not even
                // the part that the project alone could supply.
                return EXIT_PROBLEMS;
              }
            }
            // Points into account, which outlives both calls below; null tells them that there is
            // no comparison.
            const report::AccountComparison* compared = account ? &*account : nullptr;
            if (args.flag("json")) {
              std::cout << dump_json(report::status_json(project.name, servers, compared)) << "\n";
            } else {
              std::cout << report::status_text(project.name, servers, compared);
            }
            // What the report says does not affect the exit status: with three servers, one failed
            // and one at odds with the account, the command still returns EXIT_OK.
            return EXIT_OK;
          }};
}

}  // namespace varnmoor::cli
