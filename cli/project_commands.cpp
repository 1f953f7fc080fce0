/*
 * Defines the commands that export a project's servers, set its target and validate its plan. Each
 * is a syntax description paired with a function that loads the project file afresh, so the file
 * is what carries state from one command to the next. Setting the target fills it from an account
 * first, lays explicit options over that and then saves; validating gathers problems from several
 * checks, prints them and saves nothing. Both work on the real account with --live, while
 * validation otherwise uses the simulated one and the target command asks an account only on
 * request.
 */
#include <iostream>

#include <fmt/format.h>

#include "commands.h"
#include "inventory/inventory_csv.h"
#include "models/bucket_name.h"
#include "live_session.h"
#include "orchestrator/prelaunch_checks.h"
#include "orchestrator/orchestrator.h"
#include "orchestrator/readiness.h"
#include "provider/aws_error.h"
#include "util/file_io.h"

namespace varnmoor::cli {

namespace {

// Key is a pointer to a data member, so one search serves VPCs and subnets alike. The result
// points into the given vector and is valid only as long as that vector is; null means no match.
template <typename Item, typename Key>
const Item* find_by(const std::vector<Item>& items, const std::string& wanted, Key key) {
  for (const auto& item : items) {
    if (item.*key == wanted) return &item;
  }
  return nullptr;
}

// Fills VPC, subnet, security group and key pair the way the window preselects
// them after listing the account: the first VPC (or the one given), its first
// subnet and security group, and the first key pair. Explicit options win.
void preselect_network(Provider& account, TargetConfig& target, const ParsedArgs& args) {
  const auto keys = account.list_key_pairs();  // account-wide, whatever the VPC
  if (!keys.empty()) target.key_pair_name = keys.front().name;
  const auto vpcs = account.list_vpcs();
  // The option wins over the first listed VPC. With neither, the id is empty, the search finds
  // nothing and the function stops after the VPC fields.
  const std::string vpc_id = args.value("vpc").value_or(vpcs.empty() ? std::string() : vpcs.front().vpc_id);
  const VpcInfo* vpc = find_by(vpcs, vpc_id, &VpcInfo::vpc_id);
  // The id is kept even when the account does not list it, with an empty name, so an id typed by
  // the user is stored as given.
  target.vpc_id = vpc_id;
  target.vpc_name = vpc ? vpc->name : std::string();
  if (!vpc) return;  // an unknown VPC has nothing to list

  const auto subnets = account.list_subnets(vpc_id);
  const std::string subnet_id =
      args.value("subnet").value_or(subnets.empty() ? std::string() : subnets.front().subnet_id);
  const SubnetInfo* subnet = find_by(subnets, subnet_id, &SubnetInfo::subnet_id);
  target.subnet_id = subnet_id;
  target.subnet_name = subnet ? subnet->name : std::string();

  const auto groups = account.list_security_groups(vpc_id);
  // The options for security group and key pair are not read in this function; the caller applies
  // them afterwards, over these picks. An empty list leaves the target's earlier value.
  if (!groups.empty()) target.security_group_id = groups.front().group_id;
}

// Empty values are shown as "(none)", and a name follows its id only when known: "vpc-1 (main)" or
// just "vpc-1".
std::string describe_target(const TargetConfig& target) {
  auto shown = [](const std::string& value) { return value.empty() ? std::string("(none)") : value; };
  return fmt::format(
      "Region:         {}\nVPC:            {}{}\nSubnet:         {}{}\nSecurity group: {}\nKey pair:       {}\n"
      "Import bucket:  {}\nImport role:    {}\n",
      target.region, shown(target.vpc_id), target.vpc_name.empty() ? "" : " (" + target.vpc_name + ")",
      shown(target.subnet_id), target.subnet_name.empty() ? "" : " (" + target.subnet_name + ")",
      shown(target.security_group_id), shown(target.key_pair_name), shown(target.import_bucket),
      shown(target.instance_profile_name));
}

}  // namespace

Command export_command() {
  return {{.name = "export",
           .arguments = "PROJECT",
           .summary = "Write the project's servers as an inventory CSV (to standard output without -o).",
           .min_positionals = 1,
           .max_positionals = 1,
           .options = {{.name = "output", .short_name = 'o', .value_name = "CSV", .help = "write the CSV here"}}},
          [](const ParsedArgs& args) {
            // Comes first, before the project is read, because the CSV must not replace the
            // project it is made from. Without -o there is no path and the text goes to standard
            // output.
            refuse_output_over_input(args.positionals[0], args.value("output"));
            const MigrationProject project = load_project_file(args.positionals[0]);
            write_output(args.value("output"), inventory::to_csv_text(project.servers));
            return EXIT_OK;
          }};
}

Command target_command() {
  std::vector<OptionSyntax> options{
      PROJECT_OUTPUT_OPTION,
      REGION_OPTION,
      {.name = "vpc", .value_name = "ID", .help = "VPC id"},
      {.name = "subnet", .value_name = "ID", .help = "subnet id"},
      {.name = "security-group", .value_name = "ID", .help = "security group id"},
      {.name = "key-pair", .value_name = "NAME", .help = "EC2 key pair name"},
      {.name = "bucket", .value_name = "NAME", .help = "S3 bucket for VM Import/Export images"},
      {.name = "role", .value_name = "NAME", .help = "IAM role for VM Import/Export"},
      {.name = "simulated", .help = "fill VPC, subnet, security group and key pair from the simulated account"},
      LIVE_OPTION};
  // The options come back as a temporary vector that lives until the loop ends, so its elements
  // can be moved out.
  for (auto& option : live_connection_options()) options.push_back(std::move(option));
  return {{.name = "target",
           .arguments = "PROJECT",
           .summary = "Set the project's target environment and save the project (in place without -o).\n"
                      "With --simulated or --live, VPC, subnet, security group and key pair are preselected from\n"
                      "that account as the window does; with --live the region is the live region.",
           .min_positionals = 1,
           .max_positionals = 1,
           .options = std::move(options)},
          [](const ParsedArgs& args) {
            const std::string& path = args.positionals[0];
            // Contradictory options are refused before the project file is touched.
            if (args.flag("simulated") && args.flag("live")) throw UsageError("give --simulated or --live, not both");
            reject_live_options_without_live(args);
            MigrationProject project = load_project_file(path);
            const std::string destination = args.value("output").value_or(path);
            check_writable(destination);  // before any account is asked for its network
            // Checked ahead of the account calls and the save, so a bad name costs no request and
            // the message's promise that nothing changed holds.
            if (const auto bucket = args.value("bucket")) {
              if (const auto problem = bucket_name_problem(*bucket)) {
                throw UsageError(bucket_name_refusal(*bucket, *problem) + " The project was not changed.");
              }
            }
            TargetConfig& target = project.target;
            if (args.flag("live")) {
              const LiveSession session = resolve_live_session(args);
              // The session has already weighed --region against the environment and the profile,
              // so the option is not read again in this branch.
              target.region = session.credentials.region;
              try {
                preselect_network(*live_account(session), target, args);
              } catch (const AWSError& error) {
                // Caught here to end with status 1; left to the front end, it would end with 2.
                // The target in memory may be half filled by now, but returning before
                // write_project keeps the file as it was. Errors from resolving the session lie
                // outside this try block and do reach the front end.
                std::cerr << "varnmoor-cli: cannot list the account's network in " << target.region << ": "
                          << error.display() << "\nThe project was not changed.\n";
                return EXIT_PROBLEMS;
              }
            } else {
              // Set before the simulated account is created, since that account is built for the
              // target's region.
              if (auto region = args.value("region")) target.region = *region;
              if (args.flag("simulated")) preselect_network(*simulated_account(target.region, 0.0, 1.0), target, args);
            }
            // Explicit ids are applied after any preselection and also without an account. The
            // name is dropped only when the id changes: with "vpc-1" named "main", giving vpc-1
            // again keeps the name, while vpc-2 clears it, as "main" would then describe the wrong
            // VPC.
            if (auto vpc = args.value("vpc"); vpc && *vpc != target.vpc_id) {
              target.vpc_id = *vpc;
              target.vpc_name.clear();
            }
            if (auto subnet = args.value("subnet"); subnet && *subnet != target.subnet_id) {
              target.subnet_id = *subnet;
              target.subnet_name.clear();
            }
            // The remaining settings have no separate display name to keep in step, so they are
            // simply overwritten when given.
            if (auto group = args.value("security-group")) target.security_group_id = *group;
            if (auto key = args.value("key-pair")) target.key_pair_name = *key;
            if (auto bucket = args.value("bucket")) target.import_bucket = *bucket;
            if (auto role = args.value("role")) target.instance_profile_name = *role;
            // Saved before the summary is printed, so the summary appears only once the write has
            // returned.
            write_project(project, destination);
            std::cout << describe_target(target);
            return EXIT_OK;
          }};
}

Command validate_command() {
  std::vector<OptionSyntax> options{LIVE_OPTION};
  for (auto& option : live_connection_options()) options.push_back(std::move(option));
  return {{.name = "validate",
           .arguments = "PROJECT",
           .summary = "Print the plan problems of the project's servers and target, one per line, each target\n"
                      "problem followed by the command that sets it. Exit status 1 when a problem blocks a run\n"
                      "(incomplete target, missing bucket, no servers, a server twice; with --live also a VM\n"
                      "Import/Export server without a disk image). With --live the account is asked too: its\n"
                      "On-Demand vCPU quotas against the plan's waves, rebuilds without an AMI, and each server's\n"
                      "launch: subnet, security groups, instance type offered, key pair, free addresses, AMI.",
           .min_positionals = 1,
           .max_positionals = 1,
           .options = std::move(options)},
          [](const ParsedArgs& args) {
            reject_live_options_without_live(args);
            const MigrationProject project = load_project_file(args.positionals[0]);
            // A live check works where a live run would: in the target's region.
            const Orchestrator engine(args.flag("live") ? live_account(resolve_live_session(args, project.target.region))
                                                        : simulated_account(project.target.region, 0.0, 1.0),
                                      OrchestratorOptions{.target = project.target});
            const auto batch = in_run_order(project.servers);
            // Findings from the plan check, the launch resources and the quotas end up in one
            // list, so that printing and the exit status treat them alike. All three look at the
            // same batch and the same account.
            auto problems = engine.check_plan(batch);
            for (auto& problem : check_launch_resources(batch, project.target, *engine.provider())) {
              problems.push_back(std::move(problem));
            }
            for (auto& warning : quota_warnings(batch, project.target, *engine.provider())) {
              // Quota warnings arrive as plain text and are wrapped as non-blocking problems: they
              // are printed but do not change the exit status.
              problems.push_back({PlanProblemKind::QUOTA, std::move(warning), false});
            }
            bool blocking = false;
            for (const auto& problem : problems) {
              // The hint is either empty or ends in its own line break, so none is added after it.
              std::cout << problem.text << "\n" << command_for(problem, args.positionals[0]);
              // One blocking problem is enough: two warnings and one blocking problem give
              // EXIT_PROBLEMS, while three warnings give EXIT_OK. The loop goes on regardless, so
              // that every problem is listed.
              blocking = blocking || problem.blocking;
            }
            // Goes to standard error, so standard output holds problems and their hints only and
            // stays empty when there are none.
            if (problems.empty()) std::cerr << "No problems found.\n";
            return blocking ? EXIT_PROBLEMS : EXIT_OK;
          }};
}

}  // namespace varnmoor::cli
