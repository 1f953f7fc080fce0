/*
 * Checks parse_json_answer against the JSON library and against fixed expectations. Well-formed
 * texts must give the library's value and the same dump, while repeated keys, nesting and
 * malformed input have their own tests. Refusals surface as std::runtime_error, and the tests
 * match a part of the message, so rewording a reason in the reader breaks them.
 */
#include <gtest/gtest.h>

#include <string>

#include "stdlib_aws/json_answer.h"

namespace varnmoor::wire {
namespace {

// Builds balanced empty arrays: depth 3 gives "[[[]]]", so the text is twice as long as it is
// deep.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonAnswer, ReadsWhatTheLibraryReadsForWellFormedAnswers) {
  // The last two texts sit on number limits: 18446744073709551616 is one above the unsigned 64-bit
  // maximum, and 1e-400 is too small for a double yet must be read, unlike 1e400 below.
  for (const char* text : {
           R"({"items": [{"sourceServerID": "s-1", "lifeCycle": {"state": "NOT_READY"}, "tags": {}}], "nextToken": "200"})",
           R"({"job": {"jobID": "mgnjob-1", "participatingServers": [{"launchStatus": "LAUNCHED"}]}})",
           R"( [1, -2, 0, -0, 3.5, -1.25e-3, 1E+2, true, false, null, "", [], {}] )",
           R"({"a": "\"\\\/\b\f\n\r\t", "b": "\u00e9\u20ac\ud83d\ude00", "c": "plain é"})",
           R"({"max": 9223372036854775807, "min": -9223372036854775808, "umax": 18446744073709551615})",
           R"({"beyond": 18446744073709551616, "tiny": 1e-400, "neg": -99999999999999999999})",
       }) {
    const Json ours = parse_json_answer(text);
    const Json library = Json::parse(text);
    EXPECT_EQ(ours, library) << text;
    EXPECT_EQ(ours.dump(), library.dump()) << text;  // same number kinds and member order
  }
}

TEST(JsonAnswer, RepeatedKeysKeepTheFirstPlaceAndTheLastValue) {
  EXPECT_EQ(parse_json_answer(R"({"a": 1, "b": 2, "a": 3})").dump(), R"({"a":3,"b":2})");
  // Past the small-object scan, the hash-table path must agree.
  std::string big = "{";
  // Writes k0 to k99; the second k7 appended next makes 101 members in the text but 100 in the
  // object.
  for (int i = 0; i < 100; ++i) big += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
  big += "\"k7\": \"again\"}";
  const Json object = parse_json_answer(big);
  EXPECT_EQ(object.size(), 100u);
  EXPECT_EQ(object.at("k7"), "again");
  EXPECT_EQ(object.begin().key(), "k0");
  // Index 7 proves insertion order: sorted keys would put k15 there, and moving the repeated key
  // would leave k8.
  EXPECT_EQ(std::next(object.begin(), 7).key(), "k7");
}

TEST(JsonAnswer, NestingIsBoundedAndNeverRecurses) {
  EXPECT_EQ(parse_json_answer(nested(MAX_JSON_ANSWER_DEPTH)).dump().size(), 2 * MAX_JSON_ANSWER_DEPTH);
  // One level past the limit pins the exact bound.
  for (const std::size_t depth : {MAX_JSON_ANSWER_DEPTH + 1, std::size_t{200000}}) {
    try {
      parse_json_answer(nested(depth));
      ADD_FAILURE() << depth << " levels were read";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find("nesting deeper than the limit"), std::string::npos) << error.what();
    }
  }
  // A deep object as an error's "__type" (a hostile MGN error answer) is refused the same way.
  std::string deep_type = R"({"__type": )";
  for (int i = 0; i < 200000; ++i) deep_type += R"({"a":)";
  EXPECT_THROW(parse_json_answer(deep_type), std::runtime_error);
}

TEST(JsonAnswer, RefusesWhatIsNotOneJsonValue) {
  // The reason needs to be only a part of the message.
  struct Case {
    std::string text;
    const char* reason;
  };
  // Some reasons depend on where reading stops. In "[01]" the 0 is already a complete number, so
  // the 1 is met where a comma or bracket belongs. -1234567890e300 is about -1.2e309, beyond a
  // double although its exponent alone would fit. In the last case 0xC3 opens a two-byte character
  // that 0x28 cannot continue.
  const Case cases[] = {
      {"", "unexpected end of the text"},
      {"   ", "unexpected end of the text"},
      {R"({"a": 1} x)", "unexpected text after the value"},
      {R"({"a" 1})", "expected ':'"},
      {R"({a: 1})", "expected a key in quotes"},
      {R"({"a": 1,})", "expected a key in quotes"},
      {R"([1 2])", "expected ',' or ']'"},
      {R"({"a": 1 "b": 2})", "expected ',' or '}'"},
      {R"(["abc)", "unterminated string"},
      {std::string("[\"a\x01\"]"), "control character in a string"},
      {R"(["\x"])", "invalid escape in a string"},
      {R"(["\u12G4"])", "invalid \\u escape"},
      {R"(["\udc00"])", "lone low surrogate"},
      {R"(["\ud83d"])", "high surrogate without its low half"},
      {R"(["\ud83d\u0041"])", "high surrogate without its low half"},
      {"[tru]", "invalid literal"},
      {"[01]", "expected ',' or ']'"},
      {"[1.]", "invalid number"},
      {"[1e]", "invalid number"},
      {"[-]", "invalid value"},
      {"[+1]", "invalid value"},
      {"[1e400]", "number out of range"},
      {"[-1234567890e300]", "number out of range"},
      {"[\"\xC3\x28\"]", "malformed UTF-8"},
  };
  for (const Case& c : cases) {
    try {
      parse_json_answer(c.text);
      ADD_FAILURE() << c.text << " was read";
    } catch (const std::runtime_error& error) {
      const std::string what = error.what();
      EXPECT_TRUE(what.starts_with("invalid JSON: ")) << what;
      EXPECT_NE(what.find(c.reason), std::string::npos) << c.text << " -> " << what;
    }
  }
}

}  // namespace
}  // namespace varnmoor::wire
