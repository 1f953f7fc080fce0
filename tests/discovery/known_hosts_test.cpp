// The known-hosts rules the scan applies itself: host patterns and revoked keys.
#include <gtest/gtest.h>

#include "discovery/known_hosts.h"

namespace varnmoor {
namespace {

TEST(KnownHosts, HostPatternsMatchAsOpenSshMatchesThem) {
  struct Case {
    const char* patterns;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"*", "[127.0.0.1]:2222", true},
      {"web01", "WEB01", true},  // letter case ignored
      {"web0?", "web01", true},
      {"web0?", "web10", false},
      {"*.corp.example", "db.corp.example", true},
      {"*.corp.example", "corp.example", false},
      {"a,b,c", "b", true},
      {"*,!b", "b", false},  // a negated match rules the line out
      {"!b", "a", false},    // a negation alone matches nothing
      {"[127.0.0.1]:22??", "[127.0.0.1]:2222", true},
      {"", "a", false},
      {"*", "*x", true},  // a "*" in the name does not stop the wildcard
      {"a*c", "a*bc", true},
      {"*a*a*a*a*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
      // "[127.0.0.1]:2222" as hashed by OpenSSH's ssh-keygen -H.
      {"|1|vlBxzMgYbJDq2ADJIHJzKJll5ls=|jfojhBeN7SOOimW1Z/Q8fgwiMTU=", "[127.0.0.1]:2222", true},
      {"|1|vlBxzMgYbJDq2ADJIHJzKJll5ls=|jfojhBeN7SOOimW1Z/Q8fgwiMTU=", "[127.0.0.1]:2223", false},
      {"|1|not base64|x", "a", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.patterns) + " ~ " + c.name);
    EXPECT_EQ(known_hosts::host_matches(c.patterns, c.name), c.matches);
  }
  EXPECT_EQ(known_hosts::entry_name("h", 22), "h");
  EXPECT_EQ(known_hosts::entry_name("h", 2222), "[h]:2222");
}

TEST(KnownHosts, OnlyRevokedLinesForTheHostAndKeyCount) {
  const std::string key = "AAAAC3NzaC1lZDI1NTE5AAAAIKvM8ZPUmxjWQpNAlYtqTdhWd7SKqBDVCQDfHr5cX3ZN";
  const std::string file = "h ssh-ed25519 " + key + "\n"           // trusted, not revoked
                           "@cert-authority * ssh-ed25519 " + key + "\n"
                           "#@revoked * ssh-ed25519 " + key + "\n"  // a comment
                           "@revoked other ssh-ed25519 " + key + "\n"
                           "@revoked\n"                            // broken lines are skipped
                           "@revoked h ssh-ed25519\n";
  EXPECT_FALSE(known_hosts::is_revoked(file, "h", key));
  EXPECT_TRUE(known_hosts::is_revoked(file + "  @revoked\th\tssh-ed25519\t" + key + "\tcomment\r\n", "h", key));
  EXPECT_TRUE(known_hosts::is_revoked("@revoked other,h ssh-rsa " + key, "h", key));  // the key, whatever type it names
  EXPECT_FALSE(known_hosts::is_revoked("@revoked h ssh-ed25519 " + key + "x", "h", key));
}

}  // namespace
}  // namespace varnmoor
