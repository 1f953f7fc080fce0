// The one selection every command reads --only and --wave through.
#include "orchestrator/server_selection.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace varnmoor {
namespace {

// Feeds the raw texts of the two options through from_options and select_servers, as one chain,
// and checks either the hosts that come out or the wording of the refusal. Host names alone
// identify the servers in these checks, and all tests but the last select from the same five
// servers. Their waves are deliberately unsorted, so a result sorted by wave or by request would
// show.
SourceServer server_in(const std::string& host, int wave) {
  SourceServer server;
  server.hostname = host;
  server.ip_address = "127.0.0.1";
  server.wave = wave;
  return server;
}

// Waves 1, 2 and 3, in an order that is not the waves'.
std::vector<SourceServer> three_waves() {
  return {server_in("db-01", 2), server_in("web-01", 1), server_in("web-02", 1), server_in("app-01", 3),
          server_in("db-02", 2)};
}

std::vector<std::string> hosts_of(const std::vector<SourceServer>& servers) {
  std::vector<std::string> hosts;
  for (const auto& server : servers) hosts.push_back(server.hostname);
  return hosts;
}

TEST(ServerSelection, SelectsByWaveHostOrBothInTheOrderGiven) {
  struct Case {
    const char* name;
    std::optional<std::string> only;
    std::optional<std::string> wave;
    std::vector<std::string> expected;
  };
  // The order is the project's, not the request's: "db-02,web-01" yields web-01 first. When both
  // options are given a server must satisfy both, so web-01 drops out of wave 2.
  const Case cases[] = {
      {"everything", std::nullopt, std::nullopt, {"db-01", "web-01", "web-02", "app-01", "db-02"}},
      {"one wave", std::nullopt, "1", {"web-01", "web-02"}},
      {"several waves, blanks and a stray comma", std::nullopt, " 3, 1 ,", {"web-01", "web-02", "app-01"}},
      {"hosts alone", "db-02,web-01", std::nullopt, {"web-01", "db-02"}},
      {"hosts of the wave only", "web-01,db-01,db-02", "2", {"db-01", "db-02"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hosts_of(select_servers(three_waves(), ServerSelection::from_options(c.only, c.wave))), c.expected);
  }
}

TEST(ServerSelection, RefusesWhatTheProjectCannotSatisfyNamingWhatItHas) {
  struct Case {
    const char* name;
    std::optional<std::string> only;
    std::optional<std::string> wave;
    std::string message;
  };
  // Only the missing waves are named: of "2,4,7" the project has 2, so 4 and 7 are reported. The
  // project's own waves are listed sorted and once each. A number too large for an int is refused
  // with the same message as a word.
  const Case cases[] = {
      {"a wave no server is in", std::nullopt, "2,4,7",
       "--wave names wave(s) no server of the project is in: 4 and 7; the project's waves are 1, 2 and 3"},
      {"a host the project lacks", "web-01,nope", std::nullopt, "--only names host(s) not in the project: nope"},
      {"hosts of other waves", "web-01", "3",
       "none of the hosts --only names is in wave 3: name hosts of that wave, or leave out --only or --wave"},
      {"an empty wave list", std::nullopt, " , ", "--wave needs at least one wave number"},
      {"a wave that is no number", std::nullopt, "1,two",
       "--wave takes wave numbers separated by commas (\"1\" or \"1,3\"), not 'two'"},
      {"a wave past the whole numbers", std::nullopt, "99999999999",
       "--wave takes wave numbers separated by commas (\"1\" or \"1,3\"), not '99999999999'"},
      {"an empty host list", ",", std::nullopt, "--only needs at least one host name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing and selecting share the try block, so a row passes whichever of the two steps
    // refuses it.
    try {
      select_servers(three_waves(), ServerSelection::from_options(c.only, c.wave));
      ADD_FAILURE() << "not refused";
    } catch (const SelectionError& error) {
      // One side is a std::string, so the texts are compared and not the pointers.
      EXPECT_EQ(error.what(), c.message);
    }
  }
}

TEST(ServerSelection, AnEmptyProjectHasNoWaveToOffer) {
  try {
    // With no servers there are no waves to list, so the message needs a different ending.
    select_servers({}, ServerSelection::from_options(std::nullopt, "1"));
    ADD_FAILURE() << "not refused";
  } catch (const SelectionError& error) {
    // Both sides would be C strings here, and EXPECT_EQ would compare their addresses without the
    // conversion.
    EXPECT_EQ(std::string(error.what()),
              "--wave names wave(s) no server of the project is in: 1; the project has no servers");
  }
}

}  // namespace
}  // namespace varnmoor
