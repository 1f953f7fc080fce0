/*
 * Counts the servers per uid first, then walks the list again, so the texts follow the order of
 * the batch and not the map's sorted keys.
 */
#include "orchestrator/duplicate_servers.h"

#include <map>

namespace varnmoor {

std::vector<std::string> duplicate_server_problems(const std::vector<SourceServer>& servers) {
  std::map<std::string, std::size_t> count_of;
  for (const auto& server : servers) ++count_of[server.uid()];
  std::vector<std::string> problems;
  for (const auto& server : servers) {
    const auto found = count_of.find(server.uid());
    // For A, B, A the first A finds a count of 2 and is reported; B has 1, and the second A finds
    // no entry.
    if (found == count_of.end() || found->second < 2) continue;
    const std::string address =
        server.ip_address.empty() ? "no IP address" : "IP address " + server.ip_address;
    problems.push_back(server.hostname + ": the batch holds this server " + std::to_string(found->second) +
                       " times (same host name, " + address +
                       "); remove the copies or give each its own address, since a run keeps one record per server.");
    count_of.erase(found);  // one text per server, at its first place
  }
  return problems;
}

}  // namespace varnmoor
