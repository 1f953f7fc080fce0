// --only and --wave, read alike by every command that works on some servers.
#include "commands.h"
#include "orchestrator/server_selection.h"

namespace varnmoor::cli {

const OptionSyntax WAVE_OPTION{
    .name = "wave", .value_name = "N[,N...]", .help = "only the servers of these waves (with --only: of both)"};

ServerSelection selection_of(const ParsedArgs& args) {
  try {
    return ServerSelection::from_options(args.value("only"), args.value("wave"));
  } catch (const SelectionError& error) {
    throw UsageError(error.what());
  }
}

std::vector<SourceServer> selected_servers(const ParsedArgs& args, const std::vector<SourceServer>& servers) {
  try {
    return select_servers(servers, selection_of(args));
  } catch (const SelectionError& error) {
    throw UsageError(error.what());
  }
}

}  // namespace varnmoor::cli
