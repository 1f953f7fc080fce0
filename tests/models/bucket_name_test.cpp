// S3's bucket-name rules, each refusal naming the rule that failed.
#include <gtest/gtest.h>

#include "models/bucket_name.h"

namespace varnmoor {
namespace {

// A name that breaks several rules is reported for one only: "evil/../acc-images" also holds two
// dots in a row, but the message is about the slash.
TEST(BucketName, FollowsS3sRulesAndNamesTheOneBroken) {
  struct Case {
    std::string name;
    std::string problem;  // the start of the rule broken; empty when S3 takes the name
  };
  // Lengths are tried on both sides of each limit: 2 and 3, 63 and 64. In "Acc-Images" the first
  // capital is the one named, and "%2f" is not decoded but refused for its percent sign.
  const Case cases[] = {
      {"acc-images", ""},
      {"abc", ""},
      {std::string(63, 'a'), ""},
      {"my.images-2024", ""},
      {"9lives", ""},
      {"192.168.5.4x", ""},  // not an address
      {"ab", "must be 3 to 63 characters long; it has 2"},
      {"", "must be 3 to 63 characters long; it has 0"},
      {std::string(64, 'a'), "must be 3 to 63 characters long; it has 64"},
      {"evil/../acc-images", "may hold only lowercase letters, digits, dots and hyphens; it holds '/'"},
      {"Acc-Images", "may hold only lowercase letters, digits, dots and hyphens; it holds an uppercase letter ('A')"},
      {"acc_images", "may hold only lowercase letters, digits, dots and hyphens; it holds '_'"},
      {"acc images", "may hold only lowercase letters, digits, dots and hyphens; it holds ' '"},
      {"acc\r\nimages", "may hold only lowercase letters, digits, dots and hyphens; it holds a control character"},
      {"acc-\xc3\xa9t\xc3\xa9", "may hold only lowercase letters, digits, dots and hyphens; it holds a character outside ASCII"},
      {"acc%2fimages", "may hold only lowercase letters, digits, dots and hyphens; it holds '%'"},
      {"-images", "must begin and end with a lowercase letter or digit"},
      {"images.", "must begin and end with a lowercase letter or digit"},
      {"my..images", "must not hold two dots in a row"},
      {"192.168.5.4", "must not be formatted as an IP address"},
      {"10.0.0.1", "must not be formatted as an IP address"},
      {"xn--images", "must not begin with 'xn--'"},
      {"sthree-images", "must not begin with 'sthree-'"},
      {"images-s3alias", "must not end with '-s3alias'"},
      {"images--ol-s3", "must not end with '--ol-s3'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto problem = bucket_name_problem(c.name);
    if (c.problem.empty()) {
      EXPECT_FALSE(problem.has_value()) << *problem;
    } else {
      // Fatal, because the next line reads the value, which must not be done on an empty optional.
      ASSERT_TRUE(problem.has_value());
      // rfind from position 0 can match only at the start, so the message may go on after the
      // expected text.
      EXPECT_EQ(problem->rfind(c.problem, 0), 0u) << *problem;
    }
  }
  EXPECT_EQ(bucket_name_refusal("evil/../acc-images", "may hold only x"),
            "The S3 bucket name 'evil/../acc-images' may hold only x.");
  // The line break comes out as visible backslash escapes, which keeps the refusal on a single
  // line.
  EXPECT_EQ(bucket_name_refusal("a\r\nb", "r"), "The S3 bucket name 'a\\r\\nb' r.");
}

}  // namespace
}  // namespace varnmoor
