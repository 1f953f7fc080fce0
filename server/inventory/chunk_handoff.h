// Servers passed from the thread that imports the second piece of a text to
// the thread that imports the first, in chunks as they are made: the first
// thread appends them to its list while the second makes the rest, and hands
// the emptied chunks back to be filled again (their memory stays warm).
//
// The second thread never waits for the first; the first waits only for what
// the second always ends with (finish(), called on every way out), so the two
// cannot lock each other out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "models/source_server.h"
#include "util/thread_annotations.h"

namespace varnmoor::inventory {

class ChunkHandoff {
 public:
  using Chunk = std::vector<SourceServer>;
  // Servers per chunk: a few megabytes, a small share of a large piece.
  static constexpr std::size_t CHUNK_SERVERS = 4096;

  // Second thread. begin(): a record begins at the split, and the servers
  // from there follow. empty_chunk(): a chunk to fill, an emptied one when
  // there is one. hand_over(): passes a filled chunk on; false when the first
  // thread takes no more (it failed). finish(): nothing more follows;
  // `warnings` are the piece's.
  void begin();
  Chunk empty_chunk();
  bool hand_over(Chunk&& chunk);
  void finish(std::vector<std::string> warnings);

  // First thread. Waits until the second has begun its piece (true) or
  // finished without one (false).
  bool wait_begun();
  // Appends the chunks handed over so far to `servers`, waiting for one when
  // none is there; false, appending nothing, once all have been taken.
  bool append_next(std::vector<SourceServer>& servers);
  // The second piece's warnings, once append_next has returned false.
  std::vector<std::string> take_warnings();
  // No more chunks are taken: the second thread stops at its next hand-over.
  void stop();

 private:
  Mutex mutex_;
  CondVar changed_;
  bool begun_ GUARDED_BY(mutex_) = false;
  bool finished_ GUARDED_BY(mutex_) = false;
  bool stopped_ GUARDED_BY(mutex_) = false;
  std::vector<Chunk> filled_ GUARDED_BY(mutex_);
  std::vector<Chunk> emptied_ GUARDED_BY(mutex_);
  std::vector<std::string> warnings_ GUARDED_BY(mutex_);
};

}  // namespace varnmoor::inventory
