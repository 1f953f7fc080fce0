#include "inventory/chunk_handoff.h"

#include <iterator>
#include <utility>

#include "util/huge_pages.h"

namespace varnmoor::inventory {

void ChunkHandoff::begin() {
  {
    const MutexLock lock(mutex_);
    begun_ = true;
  }
  changed_.notify_one();
}

ChunkHandoff::Chunk ChunkHandoff::empty_chunk() {
  {
    const MutexLock lock(mutex_);
    if (!emptied_.empty()) {
      Chunk chunk = std::move(emptied_.back());
      emptied_.pop_back();
      return chunk;
    }
  }
  Chunk chunk;
  chunk.reserve(CHUNK_SERVERS);
  advise_huge_pages(chunk.data(), chunk.capacity() * sizeof(SourceServer));
  return chunk;
}

bool ChunkHandoff::hand_over(Chunk&& chunk) {
  {
    const MutexLock lock(mutex_);
    if (stopped_) return false;
    filled_.push_back(std::move(chunk));
  }
  changed_.notify_one();
  return true;
}

void ChunkHandoff::finish(std::vector<std::string> warnings) {
  {
    const MutexLock lock(mutex_);
    finished_ = true;
    warnings_ = std::move(warnings);
  }
  changed_.notify_one();
}

bool ChunkHandoff::wait_begun() {
  MutexLock lock(mutex_);
  while (!begun_ && !finished_) changed_.wait(mutex_);
  return begun_;
}

bool ChunkHandoff::append_next(std::vector<SourceServer>& servers) {
  std::vector<Chunk> chunks;
  {
    MutexLock lock(mutex_);
    while (filled_.empty() && !finished_) changed_.wait(mutex_);
    if (filled_.empty()) return false;
    chunks.swap(filled_);
  }
  for (Chunk& chunk : chunks) {
    servers.insert(servers.end(), std::make_move_iterator(chunk.begin()), std::make_move_iterator(chunk.end()));
    chunk.clear();
  }
  const MutexLock lock(mutex_);
  for (Chunk& chunk : chunks) emptied_.push_back(std::move(chunk));
  return true;
}

std::vector<std::string> ChunkHandoff::take_warnings() {
  const MutexLock lock(mutex_);
  return std::move(warnings_);
}

void ChunkHandoff::stop() {
  const MutexLock lock(mutex_);
  stopped_ = true;
}

}  // namespace varnmoor::inventory
