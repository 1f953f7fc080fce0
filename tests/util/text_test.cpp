#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "util/text.h"

namespace varnmoor {
namespace {

using namespace std::string_view_literals;

// The default set is the "C" locale's white space; callers pass a narrower set
// where other characters must stay (a tab in a name, quotes around a value).
TEST(Text, TrimCutsOnlyTheGivenBlanksAtBothEnds) {
  const struct {
    std::string_view text;
    std::string_view blanks;
    std::string_view trimmed;
  } cases[] = {
      {"", ASCII_BLANKS, ""},
      {" \t\n\v\f\r", ASCII_BLANKS, ""},
      {" \t\r\n web01 \f\v", ASCII_BLANKS, "web01"},
      {"a b\tc", ASCII_BLANKS, "a b\tc"},                  // blanks inside stay
      {"\xC2\xA0x\xC2\xA0", ASCII_BLANKS, "\xC2\xA0x\xC2\xA0"},  // no-break space is no ASCII blank
      {"\0x\0"sv, ASCII_BLANKS, "\0x\0"sv},
      {"  \tweb01\t  ", " ", "\tweb01\t"},
      {"   ", " ", ""},
      {" yes\r", " \t\r", "yes"},
      {"\nyes\n", " \t\r", "\nyes\n"},
      {"\"\"quoted \"value\"\"", "\"", "quoted \"value"},
      {"x", "", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.text, c.blanks), c.trimmed) << '"' << c.text << "\" less \"" << c.blanks << '"';
    if (c.blanks == ASCII_BLANKS) EXPECT_EQ(trim(c.text), c.trimmed) << '"' << c.text << '"';
  }
  // trim_end keeps what leads the text: a token, a key, a typed answer.
  const struct {
    std::string_view text, blanks, trimmed;
  } ends[] = {{" key\r\n", "\r\n", " key"}, {"\r\n", "\r\n", ""}, {"", " ", ""}, {"123456 \r", "\r ", "123456"},
              {"a \tb", " ", "a \tb"}};
  for (const auto& c : ends) EXPECT_EQ(trim_end(c.text, c.blanks), c.trimmed) << '"' << c.text << '"';
  for (int c = 0; c < 128; ++c) {
    EXPECT_EQ(is_ascii_blank(char(c)), ASCII_BLANKS.find(char(c)) != std::string_view::npos) << c;
  }
  EXPECT_FALSE(is_ascii_blank('\x85'));
  EXPECT_FALSE(is_ascii_blank('\xA0'));
}

// Only A-Z and a-z change: UTF-8 and every other byte pass as they are, in any locale.
TEST(Text, CaseChangesTouchAsciiLettersOnly) {
  const std::string text = "Web-01_Z@[`{\xC3\x84\xC3\xA4\xFF";
  EXPECT_EQ(ascii_lower(text), "web-01_z@[`{\xC3\x84\xC3\xA4\xFF");
  EXPECT_EQ(ascii_upper(text), "WEB-01_Z@[`{\xC3\x84\xC3\xA4\xFF");
  EXPECT_EQ(ascii_lower(""), "");
  EXPECT_EQ(ascii_lower('Q'), 'q');
  EXPECT_EQ(ascii_upper('\xE4'), '\xE4');
}

}  // namespace
}  // namespace varnmoor
