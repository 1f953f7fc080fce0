// Servers passed between the two threads of an import in two pieces.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "inventory/chunk_handoff.h"

namespace varnmoor::inventory {
namespace {

TEST(ChunkHandoff, ChunksArriveInOrderAndComeBackEmptyToBeFilledAgain) {
  ChunkHandoff handoff;
  constexpr int CHUNKS = 40, PER_CHUNK = 5;
  std::thread second([&] {
    handoff.begin();
    // Names run on across chunks: chunk 2, place 3 gets h13, so the check after the join can find
    // a lost or swapped server by its number alone.
    for (int c = 0; c < CHUNKS; ++c) {
      ChunkHandoff::Chunk chunk = handoff.empty_chunk();
      EXPECT_TRUE(chunk.empty());
      // Room for a full chunk is required on every turn, so a chunk that was used before must come
      // back without its servers but with its memory.
      EXPECT_GE(chunk.capacity(), ChunkHandoff::CHUNK_SERVERS);
      for (int i = 0; i < PER_CHUNK; ++i) chunk.emplace_back().hostname = "h" + std::to_string(c * PER_CHUNK + i);
      EXPECT_TRUE(handoff.hand_over(std::move(chunk)));
    }
    handoff.finish({"line 9: a warning"});
  });
  ASSERT_TRUE(handoff.wait_begun());
  // One server is already there, so appending must add behind it: h13 ends at index 14.
  std::vector<SourceServer> servers(1);
  servers[0].hostname = "first piece";
  while (handoff.append_next(servers)) {
  }
  second.join();
  ASSERT_EQ(servers.size(), std::size_t(1 + CHUNKS * PER_CHUNK));
  EXPECT_EQ(servers[0].hostname, "first piece");
  for (int i = 0; i < CHUNKS * PER_CHUNK; ++i) EXPECT_EQ(servers[std::size_t(i) + 1].hostname, "h" + std::to_string(i));
  EXPECT_EQ(handoff.take_warnings(), std::vector<std::string>{"line 9: a warning"});
}

TEST(ChunkHandoff, NoPieceAndStoppedFirstThreadEndTheExchange) {
  ChunkHandoff no_piece;
  // Finishing without beginning must release the waiting first thread with false instead of
  // leaving it blocked.
  std::thread counting([&] { no_piece.finish({}); });  // no record began at the split
  EXPECT_FALSE(no_piece.wait_begun());
  counting.join();
  std::vector<SourceServer> servers;
  EXPECT_FALSE(no_piece.append_next(servers));

  ChunkHandoff stopped;  // the first thread failed: the second stops at its next chunk
  stopped.begin();
  stopped.stop();
  // After a stop this call still returns a chunk; the refusal comes from hand_over.
  ChunkHandoff::Chunk chunk = stopped.empty_chunk();
  chunk.emplace_back();
  EXPECT_FALSE(stopped.hand_over(std::move(chunk)));
}

}  // namespace
}  // namespace varnmoor::inventory
