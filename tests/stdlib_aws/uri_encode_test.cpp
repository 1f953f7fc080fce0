#include <gtest/gtest.h>

#include "stdlib_aws/uri_encode.h"

namespace varnmoor {
namespace {

TEST(UriEncode, EncodesEverythingButTheUnreservedFour) {
  struct Case {
    std::string value;
    bool keep_slash;
    std::string expected;
  };
  const Case cases[] = {
      {"a b/c~d", false, "a%20b%2Fc~d"},
      {"a b/c~d", true, "a%20b/c~d"},
      {"AZaz09-._~", false, "AZaz09-._~"},
      {"\xE1\x88\xB4", false, "%E1%88%B4"},  // U+1234 as its UTF-8 bytes, upper-case hex
      {"caf\xC3\xA9+=&%", false, "caf%C3%A9%2B%3D%26%25"},
      {"", true, ""},
      {"%2F", true, "%252F"},  // an existing escape is encoded again
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wire::uri_encode(c.value, c.keep_slash), c.expected) << c.value;
  }
}

TEST(CanonicalQuery, SortsRawKeysAndEncodesBothSides) {
  EXPECT_EQ(wire::canonical_query({{"uploads", ""}}), "uploads=");
  EXPECT_EQ(wire::canonical_query({{"b", "2"}, {"a", "x y"}}), "a=x%20y&b=2");
  EXPECT_EQ(wire::canonical_query({}), "");
  // Byte order of the encoded keys: upper case before lower case, and an
  // escaped non-ASCII key before letters, as AWS orders them.
  EXPECT_EQ(wire::canonical_query({{"b", "1"}, {"B", "2"}, {"a/b", "/"}}), "B=2&a%2Fb=%2F&b=1");
  EXPECT_EQ(wire::canonical_query({{"Param", "v"}, {"\xE1\x88\xB4", "w"}}), "%E1%88%B4=w&Param=v");
  EXPECT_EQ(wire::canonical_query({{"uploadId", "u"}, {"partNumber", "7"}}), "partNumber=7&uploadId=u");
}

TEST(FormEncode, WritesSpaceAsPlusAndKeepsPairOrder) {
  EXPECT_EQ(wire::form_encode("a b+c/d~"), "a+b%2Bc%2Fd~");
  EXPECT_EQ(wire::form_encode_pairs({{"Action", "DescribeVpcs"}, {"Version", "2016-11-15"}, {"K", "v w"}}),
            "Action=DescribeVpcs&Version=2016-11-15&K=v+w");
  EXPECT_EQ(wire::form_encode_pairs({{"uploads", ""}}), "uploads=");
}

}  // namespace
}  // namespace varnmoor
