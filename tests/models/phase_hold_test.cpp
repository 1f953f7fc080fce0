// A server held at a phase boundary: what it awaits, that it survives the
// project file, and that it counts as neither interrupted nor migrated.
#include <gtest/gtest.h>

#include "models/phase_hold.h"

namespace varnmoor {
namespace {

SourceServer held(ServerState state, std::optional<Phase> after) {
  SourceServer server;
  server.hostname = "app01";
  server.ip_address = "127.0.0.9";
  server.state = state;
  if (after) server.run.edit().held_after = after;
  return server;
}

TEST(PhaseHold, EachPhaseAwaitsTheNextAndRoundTripsThroughTheFile) {
  struct Case {
    ServerState state;
    Phase after;
    const char* text;
    const char* awaiting;
  };
  const Case cases[] = {
      {ServerState::REPLICATION_READY, Phase::REPLICATION, "replication", "awaiting test"},
      {ServerState::TEST_PASSED, Phase::TEST, "test", "awaiting cutover"},
      {ServerState::CUTOVER_FINALIZING, Phase::CUTOVER, "cutover", "awaiting finalize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SourceServer server = held(c.state, c.after);
    EXPECT_TRUE(is_held(server));
    EXPECT_EQ(awaiting_text(server), c.awaiting);
    EXPECT_FALSE(is_interrupted(server));
    const Json written = server.to_dict();
    EXPECT_EQ(written.at("held_after"), c.text);
    EXPECT_EQ(SourceServer::from_dict(written), server);
    std::string text;
    server.append_text(text, 0);
    EXPECT_EQ(Json::parse(text), written);
  }
}

TEST(PhaseHold, AServerNotHeldWritesNoKeyAndAnUnknownPhaseReadsAsNotHeld) {
  const SourceServer running = held(ServerState::REPLICATION_READY, std::nullopt);
  EXPECT_FALSE(is_held(running));
  EXPECT_EQ(awaiting_text(running), "");
  EXPECT_TRUE(is_interrupted(running));  // a killed run left it mid-way
  EXPECT_FALSE(running.to_dict().contains("held_after"));

  Json map = held(ServerState::TEST_PASSED, Phase::TEST).to_dict();
  map["held_after"] = "finalize";
  std::vector<ReplacedValue> replaced;
  const SourceServer read = SourceServer::from_dict(map, replaced);
  EXPECT_FALSE(is_held(read));
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].field, "held_after");
}

}  // namespace
}  // namespace varnmoor
