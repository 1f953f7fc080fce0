// The plan edits both programs make: the window's plan actions and `set`.
#include "planning/plan_edits.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace varnmoor::planning {
namespace {

// Finds the row whose option matches, written without its leading dashes, and returns a reference
// to that row rather than a copy. An unknown option throws std::logic_error, so a misspelt name in
// a case stops the test instead of checking nothing.
const PlanFieldSetter& setter(std::string_view option) {
  for (const auto& row : plan_field_setters()) {
    if (row.option == option) return row;
  }
  throw std::logic_error("no setter --" + std::string(option));
}

// The sizes matter to the right-size case: 4 CPUs and 16 GB are what make m6i.xlarge the expected
// type. Change them and that expectation has to change too.
SourceServer planned(ServerType type, MigrationMethod method) {
  SourceServer server;
  server.hostname = "host-01";
  server.server_type = type;
  server.method = method;
  server.cpus = 4;
  server.ram_gb = 16;
  server.state = ServerState::TEST_PASSED;  // what a run left: edits never touch it
  // Run results are written through run.edit() and read through run->. The id set here is compared
  // after an accepted edit, to show that the edit left the run record's other fields alone.
  server.run.edit().mgn_source_server_id = "s-1234567890abcdef0";
  return server;
}

// Runs each option on a fresh server. A case fills either check, for an accepted edit, or refusal,
// for a value that is fine in itself but does not suit this server's type or method.
TEST(PlanEdits, EachSetterChangesItsFieldOrRefusesForTheServer) {
  struct Case {
    const char* option;
    std::string value;
    ServerType type;
    MigrationMethod method;
    std::function<void(const SourceServer&)> check;  // of the changed server; null when refused
    std::string refusal;
  };
  // Blanks around a value are dropped, so " 4" gives wave 4 and " ops " gives ops. Lists split at
  // semicolons and lose repeats while keeping first-seen order: "443;22;443" becomes 443, 22.
  const Case cases[] = {
      {"to-wave", " 4", ServerType::VIRTUAL, MigrationMethod::MGN,
       [](const SourceServer& s) { EXPECT_EQ(s.wave, 4); }, {}},
      {"priority", "1", ServerType::VIRTUAL, MigrationMethod::MGN,
       [](const SourceServer& s) { EXPECT_EQ(s.priority, 1); }, {}},
      {"method", "VMIE", ServerType::VIRTUAL, MigrationMethod::MGN,
       [](const SourceServer& s) { EXPECT_EQ(s.method, MigrationMethod::VMIE); }, {}},
      {"method", "VMIE", ServerType::PHYSICAL, MigrationMethod::EC2, nullptr,
       "host-01: physical servers cannot use VM Import/Export - left on EC2"},
      {"method", "EC2", ServerType::PHYSICAL, MigrationMethod::MGN,
       [](const SourceServer& s) { EXPECT_EQ(s.method, MigrationMethod::EC2); }, {}},
      {"instance-type", "c5.xlarge", ServerType::VIRTUAL, MigrationMethod::MGN,
       [](const SourceServer& s) { EXPECT_EQ(s.target_instance_type, "c5.xlarge"); }, {}},
      {"right-size", "", ServerType::VIRTUAL, MigrationMethod::MGN,
       [](const SourceServer& s) { EXPECT_EQ(s.target_instance_type, "m6i.xlarge"); }, {}},
      {"ami", "ami-0aa11bb22cc33dd44", ServerType::PHYSICAL, MigrationMethod::EC2,
       [](const SourceServer& s) { EXPECT_EQ(s.run->ami_id, "ami-0aa11bb22cc33dd44"); }, {}},
      {"ami", "ami-0aa11bb22cc33dd44", ServerType::VIRTUAL, MigrationMethod::VMIE, nullptr,
       "host-01: only a rebuild (EC2) launches from an AMI of the plan - VMIE left as it is"},
      {"image", "/exports/host-01.ova", ServerType::VIRTUAL, MigrationMethod::VMIE,
       [](const SourceServer& s) {
         // Setting the path also sets the format from the file extension, so .ova gives OVA. The
         // next case shows the other end: an empty path leaves an empty format.
         EXPECT_EQ(s.image_path, "/exports/host-01.ova");
         EXPECT_EQ(s.image_format, "OVA");
       },
       {}},
      {"image", "", ServerType::VIRTUAL, MigrationMethod::VMIE,
       [](const SourceServer& s) { EXPECT_EQ(s.image_format, ""); }, {}},
      {"subnet", " subnet-0aa11bb22cc33dd44", ServerType::PHYSICAL, MigrationMethod::EC2,
       [](const SourceServer& s) { EXPECT_EQ(s.target_subnet_id, "subnet-0aa11bb22cc33dd44"); }, {}},
      {"security-groups", "sg-0aa11bb22cc33dd44; sg-12345678;sg-12345678", ServerType::VIRTUAL,
       MigrationMethod::MGN,
       [](const SourceServer& s) {
         // Three entries go in and two come out: the blank before the first sg-12345678 is
         // trimmed, which makes the last entry a repeat of it.
         EXPECT_EQ(s.target_security_group_ids, (std::vector<std::string>{"sg-0aa11bb22cc33dd44", "sg-12345678"}));
       },
       {}},
      {"check-ports", "443;22;443", ServerType::VIRTUAL, MigrationMethod::VMIE,
       [](const SourceServer& s) { EXPECT_EQ(s.check_ports, (std::vector<int>{443, 22})); }, {}},
      {"login-user", " ops ", ServerType::VIRTUAL, MigrationMethod::MGN,
       [](const SourceServer& s) { EXPECT_EQ(s.login_user, "ops"); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.value);
    // The untouched copy is kept so that the edited server can be compared with it as a whole, not
    // just in the field the option names.
    const SourceServer before = planned(c.type, c.method);
    SourceServer server = before;
    const EditRefusal refused = setter(c.option).apply(server, c.value);
    // An empty std::function tests false, which marks a case as refused. This kind of refusal
    // comes back as the return value of apply; malformed values throw instead, as the next test
    // shows.
    if (!c.check) {
      EXPECT_EQ(refused, c.refusal);
      EXPECT_EQ(server, before) << "a refused change leaves the server as it was";
      continue;
    }
    EXPECT_EQ(refused, std::nullopt);
    c.check(server);
    // The ami option writes into the run record, so an accepted edit could disturb its neighbours.
    // These two checks hold the state and the MGN id to what they were.
    EXPECT_EQ(server.state, before.state);
    EXPECT_EQ(server.run->mgn_source_server_id, before.run->mgn_source_server_id);
  }
}

// A value that cannot belong to its field throws std::invalid_argument, whichever server it is
// meant for.
TEST(PlanEdits, AValueThatIsNoneOfItsFieldIsRefusedBeforeAnythingChanges) {
  struct Case {
    const char* option;
    std::string value;
    std::string message;
  };
  // Messages quote only the offending part: "22;65536" names 65536, one above the highest port.
  // Long values are cut, so 300 letters are quoted as the first 64 and three dots. Method names
  // are case-sensitive, so "mgn" is unknown.
  const Case cases[] = {
      {"to-wave", "two", "--to-wave takes a whole number, not 'two'"},
      {"priority", "1.5", "--priority takes a whole number, not '1.5'"},
      {"to-wave", "", "--to-wave takes a whole number, not ''"},
      {"method", "mgn", "Unknown migration method 'mgn' - choose MGN, VMIE or EC2."},
      {"instance-type", "  ", "--instance-type needs an instance type such as m5.large"},
      {"ami", "ami-XYZ", "--ami takes an AMI id such as ami-0123456789abcdef0, not 'ami-XYZ'"},
      {"ami", std::string(300, 'a'), "--ami takes an AMI id such as ami-0123456789abcdef0, not '" +
                                         std::string(64, 'a') + "...'"},
      {"subnet", "sg-0aa11bb22cc33dd44",
       "--subnet takes a subnet id such as subnet-0123456789abcdef0 (or '' for the project's), not "
       "'sg-0aa11bb22cc33dd44'"},
      {"security-groups", "sg-12345678;default",
       "--security-groups takes security group ids such as sg-0123456789abcdef0;sg-… (or '' for the project's), "
       "not 'default'"},
      {"check-ports", "22;65536", "--check-ports takes TCP ports from 1 to 65535 such as 22;443, not '65536'"},
      {"check-ports", "ssh", "--check-ports takes TCP ports from 1 to 65535 such as 22;443, not 'ssh'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // The method is EC2 because only a rebuild takes an AMI; the ami cases are therefore refused
    // for their form and not for the server's method.
    SourceServer server = planned(ServerType::VIRTUAL, MigrationMethod::EC2);
    const SourceServer before = server;
    try {
      setter(c.option).apply(server, c.value);
      // ADD_FAILURE records the failure without leaving the function, so the remaining cases still
      // run.
      ADD_FAILURE() << "not refused";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), c.message);
    }
    // Compared after the throw, which proves that the value is checked before any field is
    // written.
    EXPECT_EQ(server, before);
  }
}

TEST(PlanEdits, SummariesReadAsTheWindowsLogLines) {
  EXPECT_EQ(method_summary(MigrationMethod::VMIE, 2), "Set method VMIE on 2 server(s)");
  // A type with known sizes gets them in brackets; x9.custom on the next line is not known and is
  // shown by name alone.
  EXPECT_EQ(instance_type_summary("m5.large", 3), "Set 3 server(s) to m5.large (2 vCPU / 8 GiB)");
  EXPECT_EQ(instance_type_summary("x9.custom", 1), "Set 1 server(s) to x9.custom");
  EXPECT_EQ(right_size_summary(4), "Right-sized 4 server(s) to the smallest m6i/m5/m7i/r6i/r5 type that fits CPU + RAM");
  EXPECT_EQ(wave_summary(2, 1, 5), "Set 5 server(s) to wave 2, priority 1");
  // The summary receives the raw text, so it has to trim " 3" itself to print "wave 3".
  EXPECT_EQ(setter("to-wave").summary(" 3", 2), "Set 2 server(s) to wave 3");
}

}  // namespace
}  // namespace varnmoor::planning
