/*
 * Holds two small commands that work without a project file: one writes the demo inventory, the
 * other turns a CPU count and a memory size into an instance type and a monthly cost. Both check
 * their arguments, hand the work to the inventory or sizing code and print or write the result.
 */
#include <iostream>

#include <fmt/format.h>

#include "commands.h"
#include "inventory/inventory_csv.h"
#include "sizing/sizing.h"
#include "util/number_format.h"

namespace varnmoor::cli {

Command sample_command() {
  return {{.name = "sample",
           .arguments = "[PATH]",
           .summary = "Write the demo inventory of ten servers as CSV to PATH, or to standard output.",
           .min_positionals = 0,
           .max_positionals = 1},
          [](const ParsedArgs& args) {
            if (args.positionals.empty()) {
              // No path means standard output, the same rule the -o option of other commands
              // follows.
              write_output(std::nullopt, std::string(inventory::SAMPLE_CSV));
            } else {
              inventory::write_sample(args.positionals[0]);
            }
            return EXIT_OK;
          }};
}

Command right_size_command() {
  return {{.name = "right-size",
           .arguments = "CPUS RAM_GIB",
           .summary = "Print the EC2 instance type for a server of CPUS vCPUs and RAM_GIB GiB of memory, its\n"
                      "size and its estimated monthly cost (on-demand, 730 hours, plus gp3 storage).",
           .min_positionals = 2,
           .max_positionals = 2,
           .options = {{.name = "disk-gb", .value_name = "N", .help = "disk size in GB for the estimate (default 0)"},
                       {.name = "headroom", .value_name = "X", .help = "memory factor, e.g. 1.25 (default 1)"}}},
          [](const ParsedArgs& args) {
            // All four numbers are checked before anything is printed. CPUS must be whole, while
            // RAM_GIB may be a fraction such as 0.5; zero is accepted for both.
            const int cpus = parse_whole_argument(args.positionals[0], "CPUS", 0, 100000);
            const double ram = parse_real_argument(args.positionals[1], "RAM_GIB", 0.0, 1e9);
            const double disk_gb = args.real("disk-gb", 0.0, 1e12).value_or(0.0);
            const double headroom = args.real("headroom", 0.1, 100.0).value_or(1.0);
            // Headroom affects only the choice of type. The disk size plays no part in it and
            // enters only the monthly estimate.
            const std::string type = sizing::right_size(cpus, ram, {.headroom = headroom});
            std::cout << fmt::format("Instance type:    {}\nSize:             {}\nMonthly estimate: {} USD\n", type,
                                     sizing::plan_summary(type),
                                     format_fixed(sizing::monthly_estimate(type, disk_gb), 2));
            return EXIT_OK;
          }};
}

}  // namespace varnmoor::cli
