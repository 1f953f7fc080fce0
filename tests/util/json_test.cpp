/*
 * Checks the JSON reader and writer against outside references instead of stored output. Parsed
 * values are compared with the JSON library's own parser, written text with the library's dump or
 * with what Python writes back. Small builders make input of a chosen nesting depth, since both
 * directions must cope with depths that would exhaust the stack of a recursive walk. The tests
 * share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "python_peer.h"
#include "util/json.h"

namespace varnmoor {
namespace {

// The innermost array stays empty, so depth counts brackets exactly: 2 gives [[]].
std::string nested_arrays(int depth) { return std::string(std::size_t(depth), '[') + std::string(std::size_t(depth), ']'); }

// A key needs a value, so the innermost map holds 1: depth 2 gives {"a":{"a":1}}.
std::string nested_maps(int depth) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  return text + std::string(std::size_t(depth), '}');
}

// Text that parses gives "parsed", which matches no expected message. An exception not derived
// from std::runtime_error passes through and fails the test.
std::string failure_of(const std::string& text) {
  try {
    parse_json(text);
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "parsed";
}

TEST(ParseJson, NestingIsBoundedWithAParseFailure) {
  EXPECT_NO_THROW(parse_json(nested_arrays(MAX_JSON_DEPTH)));
  EXPECT_NO_THROW(parse_json(nested_maps(MAX_JSON_DEPTH)));
  // The limit is spelled out here, so a change to MAX_JSON_DEPTH must change this text too.
  const std::string refusal = "invalid JSON: arrays and maps nested deeper than 512 levels";
  // One level past the limit pins the boundary; the huge depths must end in the same message, not
  // a stack overflow. The last text mixes both kinds, with three outer levels around the arrays.
  for (const std::string& text : {nested_arrays(MAX_JSON_DEPTH + 1), nested_maps(MAX_JSON_DEPTH + 1),
                                  nested_arrays(200000), nested_maps(90000),
                                  "{\"servers\": [{\"history\": " + nested_arrays(60000) + "}]}"}) {
    EXPECT_EQ(failure_of(text), refusal) << text.substr(0, 40);
  }
}

TEST(ParseJson, EveryFailureIsInvalidJson) {
  // The first two texts obey the JSON grammar, but their numbers lie beyond the range of a double.
  // "[1] 2" shows that nothing may follow the first value.
  struct Case {
    std::string text;
    std::string message_part;
  } cases[] = {
      {"{\"cpus\": 1e400}", "number overflow parsing '1e400'"},
      {"[-1e400]", "number overflow parsing '-1e400'"},
      {"{\"a\": 1,}", "syntax error"},
      {"", "unexpected end of input"},
      {"[1] 2", "syntax error"},
      {"\xEF\xBB\xBF{}", "byte-order mark"},
      {"\"\xFF\"", "syntax error"},
  };
  for (const auto& c : cases) {
    const std::string failure = failure_of(c.text);
    EXPECT_TRUE(failure.starts_with("invalid JSON: ")) << failure;
    EXPECT_NE(failure.find(c.message_part), std::string::npos) << failure;
  }
}

TEST(ParseJson, BuildsWhatTheLibraryBuilds) {
  const std::string text = R"({"name": "p", "n": [1, -2, 18446744073709551615, 2.5, 1e300, true, null, "x\u00e9\ud83d\ude00"],
    "dup": 1, "m": {"empty": {}, "list": [], "deep": [[{"k": [0.1]}]]}, "dup": 2})";
  EXPECT_EQ(parse_json(text), Json::parse(text));
  EXPECT_EQ(parse_json(text)["dup"], 2);  // the later of repeated keys, as before
  EXPECT_EQ(parse_json("7"), 7);
}

// [{"h":[{"h":[ ... {"h":[]} ... ]}]}]
Json nested_history(int depth) {
  Json deep = Json::array();
  Json* inner = &deep;
  // The pointer stays valid because only the innermost array grows, and each array gets a single
  // element. Depth 1 gives [{"h":[]}].
  for (int i = 0; i < depth; ++i) inner = &inner->emplace_back(Json::object({{"h", Json::array()}}))["h"];
  return deep;
}

TEST(DumpJson, WritesAnyDepthWithoutRecursion) {
  constexpr std::size_t DEPTH = 100000;
  const std::string compact = dump_json(nested_history(int(DEPTH)), -1);
  const std::string opening = "{\"h\":[";
  // The outer brackets add 2, and each level adds 6 opening and 2 closing characters: depth 1
  // gives 10.
  ASSERT_EQ(compact.size(), 1 + DEPTH * opening.size() + DEPTH * 2 + 1);
  EXPECT_EQ(compact.substr(0, 1 + 2 * opening.size()), "[" + opening + opening);
  // The leading bracket shifts everything by one, so the last opening ends at index 6 * DEPTH:
  // index 6 at depth 1.
  EXPECT_EQ(compact.substr(DEPTH * opening.size(), 3), "[]}");  // the innermost list is empty
  EXPECT_EQ(compact.substr(compact.size() - 5), "]}]}]");
  // The indented form (quadratic in size, so less deep) is the same once its
  // line breaks and indents are taken out.
  std::string pretty = dump_json(nested_history(1000));
  // Erasing blanks everywhere is sound only because the key "h" contains none.
  std::erase_if(pretty, [](char c) { return c == ' ' || c == '\n'; });
  EXPECT_EQ(pretty, dump_json(nested_history(1000), -1));
}

TEST(DumpJson, TextsAndLayoutAsTheLibraryWroteThem) {
  // Strings with escapes, controls, non-ASCII text and broken UTF-8 (replaced
  // per malformed sequence), in every container shape: byte for byte what the
  // library's own writer gave before, pretty and compact.
  const std::string strings[] = {
      "plain",   "quote \" back \\ slash /",  std::string("nul \0 bell \a del \x7F", 19),
      "\b\f\n\r\t\x1F",  "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
      "lone \x80 byte",  "cut \xE2\x82",  "overlong \xC0\xAF and \xE0\x80\xAF",  "surrogate \xED\xA0\x80",
      "too high \xF4\x90\x80\x80",  "broken \xE2\x28\xA1 mid",  "\xF0\x9F\x98",  "\xFF\xFE",
  };
  Json list = Json::array();
  Json map = Json::object();
  for (std::size_t i = 0; i < std::size(strings); ++i) {
    list.push_back(strings[i]);
    // Using the strings as keys too sends map keys through the same escaping and replacement.
    map[strings[i]] = Json::object({{"i", int(i)}, {"empty", Json::array()}, {"none", Json::object()}});
  }
  // The smallest 64-bit integer is written as a subtraction because 9223372036854775808 does not
  // fit a long long.
  const Json value = {{"list", list}, {"map", map}, {"flags", {true, false, nullptr}}, {"big", 18446744073709551615ULL},
                      {"negative", -9223372036854775807LL - 1}, {"empty_map", Json::object()}};
  for (int indent : {-1, 0, 2, 4}) {
    // The true asks the library for ASCII-only output; replace makes it substitute malformed UTF-8
    // where it would otherwise throw.
    EXPECT_EQ(dump_json(value, indent), value.dump(indent, ' ', true, Json::error_handler_t::replace)) << indent;
  }
}

TEST(DumpJson, ProjectFormIsWhatPythonWrites) {
  // Python reads our text and writes it again with the project file's layout:
  // the same bytes come out, reals included.
  Json servers = Json::array();
  for (int i = 0; i < 300; ++i) {
    // The reals cover different notations: 0.1 * 3 needs 17 digits (0.30000000000000004), values
    // near 1e15 stay in plain decimals, and 1.5e-7 takes an exponent.
    servers.push_back({{"hostname", "h\xC3\xA9-" + std::to_string(i)},
                       {"ram_gb", 0.1 * i},
                       {"cpus", i},
                       {"history", Json::array({{{"ts", 1725492219.352651 + i * 0.000317}, {"progress", 100.0 / (i + 3)}}})},
                       {"started_at", i % 3 ? Json(1e15 + i * 0.25) : Json(nullptr)},
                       {"tiny", 1.5e-7 * i},
                       {"notes", "line\none\t\"quoted\" \x01"},
                       {"disks", Json::array()},
                       {"extra", Json::object()}});
  }
  const std::string ours = dump_json(Json{{"name", "p"}, {"updated", 1725492219.3526509}, {"servers", servers}});
  const std::string python = testing::run_python(
      "import json, sys\n"
      "sys.stdout.write(json.dumps(json.loads(sys.stdin.read()), indent=2))\n",
      ours);
  EXPECT_EQ(ours, python);
}

}  // namespace
}  // namespace varnmoor
