// The readers of outside input in the credentials chain: command lines of
// credential processes, times and keys handed out by other parties.
#include <gtest/gtest.h>

#include "credentials/command_line_split.h"
#include "credentials/issued_keys.h"

namespace varnmoor::credentials {
namespace {

// Single quotes keep everything as written. Inside double quotes a backslash escapes a quote or
// another backslash, but \n stays two characters. Pieces that touch join into one word, so 'it''s'
// gives its, while '' standing alone gives an empty word. Characters such as ; and | have no
// meaning of their own, and $HOME is not expanded.
TEST(CommandLineSplit, SplitsAsTheAwsCommandLineDoes) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
  };
  // Expected words as Python's shlex.split gives them.
  const Case cases[] = {
      {"  tool   --flag value ", {"tool", "--flag", "value"}},
      {"tool 'two words' \"and $HOME `x`\"", {"tool", "two words", "and $HOME `x`"}},
      {"tool a\\ b c\\\\d", {"tool", "a b", "c\\d"}},
      {"tool \"q\\\"uote\\\\ \\n\"", {"tool", "q\"uote\\ \\n"}},
      {"tool 'it''s' '' x", {"tool", "its", "", "x"}},
      {"tool ; rm -rf / | cat > f", {"tool", ";", "rm", "-rf", "/", "|", "cat", ">", "f"}},
      {"pre'fix'\"ed\"", {"prefixed"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(split_command_line(c.line), c.words);
  }
  // An open quote of either kind, or a backslash with nothing after it, is an error; the words
  // read up to there are not returned.
  for (const char* broken : {"tool 'open", "tool \"open", "tool \\"}) {
    EXPECT_THROW(split_command_line(broken), std::invalid_argument) << broken;
  }
}

TEST(IssuedKeys, Iso8601Times) {
  using std::chrono::seconds;
  const auto at = [](long long epoch) { return TimePoint(seconds(epoch)); };
  EXPECT_EQ(parse_iso8601("2026-12-15T16:00:00Z"), at(1797350400));
  EXPECT_EQ(parse_iso8601("2026-12-15T16:00:00UTC"), at(1797350400));
  // The offset is subtracted to reach UTC: 17:30 less 1:30 is 16:00, the same instant as the lines
  // above.
  EXPECT_EQ(parse_iso8601("2026-12-15T17:30:00+01:30"), at(1797350400));
  EXPECT_EQ(parse_iso8601("2026-12-15T16:00:00.250Z"), at(1797350400) + std::chrono::milliseconds(250));
  // The other strings each break one rule: no time at all, a 13th month, no zone, text after the
  // zone, a moment before 1970, a dot without digits, and the form without separators. They come
  // back as an empty optional, not as an exception.
  for (const char* bad : {"", "2026-12-15", "2026-13-15T16:00:00Z", "2026-12-15T16:00:00", "2026-12-15T16:00:00Zjunk",
                          "1969-12-31T23:59:59Z", "2026-12-15T16:00:00.Z", "20261215T160000Z",
                          "6261-01-01T00:00:00Z"}) {  // beyond the clock's nanoseconds: refused, not overflowed
    EXPECT_FALSE(parse_iso8601(bad).has_value()) << bad;
  }
}

TEST(IssuedKeys, EachShapeReadAndHostileAnswersRefused) {
  const AwsKeys process = keys_from_text(
      R"({"Version": 1, "AccessKeyId": "AKIDPROCESS", "SecretAccessKey": "s/1+2", "SessionToken": "t",
          "Expiration": "2030-01-01T00:00:00Z"})",
      KeysShape::process, "p");
  EXPECT_EQ(process.access_key_id, "AKIDPROCESS");
  EXPECT_EQ(process.secret_access_key, "s/1+2");
  EXPECT_TRUE(process.expiration.has_value());
  // A process may leave out Expiration and its keys then never expire; the metadata shape is
  // refused without one, as the table below shows.
  EXPECT_FALSE(keys_from_text(R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":"S"})", KeysShape::process, "p")
                   .expiration.has_value())
      << "keys that do not expire";
  const AwsKeys sso = keys_from_text(
      R"({"roleCredentials":{"accessKeyId":"ASIASSO","secretAccessKey":"s","sessionToken":"t","expiration":1893456000000}})",
      KeysShape::sso, "portal");
  // This shape gives the time as a number of milliseconds, 1893456000000, so it is divided by
  // 1000; the other shapes give ISO 8601 text.
  EXPECT_EQ(sso.expiration, TimePoint(std::chrono::seconds(1893456000)));
  // The metadata shape calls the session token Token, where the process shape calls it
  // SessionToken; both end up in session_token.
  EXPECT_EQ(keys_from_text(R"({"Code":"Success","AccessKeyId":"ASIA","SecretAccessKey":"s","Token":"t","Expiration":"2030-01-01T00:00:00Z"})",
                           KeysShape::metadata, "imds")
                .session_token,
            "t");

  // The last argument of keys_from_text names the source in its messages, hence the "p" at the
  // start of several expected texts. A message is matched as a part of the error, so its other
  // wording may change.
  struct Refusal {
    const char* answer;
    KeysShape shape;
    const char* message;
  };
  // The \r\n in the raw string is a JSON escape, so the parser turns it into a real line break
  // inside the key id. Such an id is refused, and the error must describe it without repeating it.
  const Refusal refusals[] = {
      {"not json", KeysShape::process, "p gave an answer that is not JSON"},
      {"[1]", KeysShape::process, "p gave an answer that is not a JSON object"},
      {R"({"AccessKeyId":"A","SecretAccessKey":"S"})", KeysShape::process, "without \"Version\": 1"},
      {R"({"Version":2,"AccessKeyId":"A","SecretAccessKey":"S"})", KeysShape::process, "without \"Version\": 1"},
      {R"({"Version":1,"SecretAccessKey":"S"})", KeysShape::process, "p gave no AccessKeyId"},
      {R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":7})", KeysShape::process, "SecretAccessKey that is not text"},
      {R"({"Version":1,"AccessKeyId":"A\r\nX-Evil: 1","SecretAccessKey":"S"})", KeysShape::process,
       "AccessKeyId that no AWS key looks like"},
      {R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":"S","Expiration":"tomorrow"})", KeysShape::process,
       "Expiration that is not an ISO 8601 time"},
      {R"({"AccessKeyId":"A","SecretAccessKey":"S","Token":"T"})", KeysShape::metadata, "p gave no Expiration"},
      {R"({"Code":"Failure","AccessKeyId":"A"})", KeysShape::metadata, "answered with the code Failure"},
      {R"({"roleCredentials":{"accessKeyId":"A","secretAccessKey":"S","sessionToken":"T","expiration":-5}})",
       KeysShape::sso, "impossible expiration"},
      {R"({"roleCredentials":{"accessKeyId":"A","secretAccessKey":"S","sessionToken":"T","expiration":9e14}})",
       KeysShape::sso, "impossible expiration"},  // year 30490: beyond what the clock holds
      {R"({"roleCredentials":"x"})", KeysShape::sso, "p gave no roleCredentials"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.answer);
    try {
      keys_from_text(r.answer, r.shape, "p");
      // Reached only when nothing was thrown. An exception of another type is not caught below and
      // fails the test as well.
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(r.message), std::string::npos) << error.what();
      // Checked for every refusal, though only one answer holds this text.
      EXPECT_EQ(std::string(error.what()).find("X-Evil"), std::string::npos) << "no value quoted";
    }
  }
  // Well formed and complete, with an id accepted above, so the 70000 characters of the secret are
  // the only reason left to refuse it.
  const std::string huge = R"({"Version":1,"AccessKeyId":"A","SecretAccessKey":")" + std::string(70000, 'a') + "\"}";
  EXPECT_THROW(keys_from_text(huge, KeysShape::process, "p"), std::runtime_error);
}

}  // namespace
}  // namespace varnmoor::credentials
