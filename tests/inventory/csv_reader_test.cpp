#include <gtest/gtest.h>

#include "inventory/csv_reader.h"

namespace varnmoor::inventory {
namespace {

using Records = std::vector<std::vector<std::string>>;

Records read_all(std::string_view text) {
  CsvReader reader(text);
  Records records;
  std::vector<std::string> fields;
  while (reader.next(fields)) records.push_back(fields);
  return records;
}

TEST(CsvReader, QuotingAndLineEndVariants) {
  struct Case {
    const char* name;
    std::string_view text;
    Records expected;
  } cases[] = {
      {"LF", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}},
      {"CR LF", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"CR", "a,b\rc,d\r", {{"a", "b"}, {"c", "d"}}},
      {"no final line end", "a,b\nc,d", {{"a", "b"}, {"c", "d"}}},
      {"blank lines are no records", "a\n\n\r\n\rb\n", {{"a"}, {"b"}}},
      {"empty fields", ",,\n", {{"", "", ""}}},
      {"quoted comma", "\"x,y\",z\n", {{"x,y", "z"}}},
      {"doubled quote", "\"say \"\"hi\"\"\",2\n", {{"say \"hi\"", "2"}}},
      {"line breaks inside quotes kept", "\"1\r\n2\n3\r4\",x\n", {{"1\r\n2\n3\r4", "x"}}},
      {"quoted empty", "\"\",a\n", {{"", "a"}}},
      {"quote inside an unquoted field is literal", "ab\"c,d\n", {{"ab\"c", "d"}}},
      {"text after a closing quote joins the field", "\"ab\"cd,e\n", {{"abcd", "e"}}},
      {"unclosed quote runs to the end", "a,\"b,c\nd", {{"a", "b,c\nd"}}},
      {"blanks kept", " a , b \n", {{" a ", " b "}}},
      {"blank-only line is a record", "  \n", {{"  "}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_all(c.text), c.expected) << c.name;
  }
  EXPECT_TRUE(read_all("").empty());
  EXPECT_TRUE(read_all("\r\n\n").empty());
}

TEST(CsvReader, SeparatorsAtEveryPlaceOfABlock) {
  // The reader looks for separators 64 bytes at a time. Fields of every length
  // up to beyond two blocks put separators at every place of a block and
  // fields across block ends; a quoted field in every third record makes the
  // reader jump past what it has looked at; each line end occurs.
  const char* const line_ends[] = {"\n", "\r\n", "\r"};
  std::string text;
  Records expected;
  for (std::size_t length = 0; length < 150; ++length) {
    const std::string plain(length, char('a' + length % 26));
    std::string line = plain + ",x";
    std::vector<std::string> record{plain, "x"};
    if (length % 3 == 0) {
      line += ",\"q," + plain + "\"";
      record.push_back("q," + plain);
    }
    line += "," + plain;
    record.push_back(plain);
    text += line + line_ends[length % 3];
    expected.push_back(record);
  }
  EXPECT_EQ(read_all(text), expected);

  // A last record without a line end, ending at every place of a block.
  for (std::size_t length = 0; length < 130; ++length) {
    const std::string last(length, 'z');
    EXPECT_EQ(read_all("h\n" + last + ",y," + last), (Records{{"h"}, {last, "y", last}})) << length;
  }
}

TEST(CsvWriter, QuotesOnlyWhenNeeded) {
  struct Case {
    std::string_view field;
    std::string_view written;
  } cases[] = {
      {"plain", "plain"},     {"", ""},
      {"a,b", "\"a,b\""},     {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"x\ny", "\"x\ny\""},   {"x\ry", "\"x\ry\""},
      {" lead", " lead"},     {"semi;colon", "semi;colon"},
  };
  for (const auto& c : cases) {
    std::string line;
    append_csv_field(line, c.field);
    EXPECT_EQ(line, c.written);
    EXPECT_EQ(read_all(line + ",end\r\n"), (Records{{std::string(c.field), "end"}})) << "round trip of " << line;
  }
}

}  // namespace
}  // namespace varnmoor::inventory
