// Sends the pieces of one upload on several threads at once and reports the
// bytes as they go.
//
// Up to `workers` threads each take the next piece not yet taken and send it
// (each thread on its own kept-alive connection, see HttpConnection); a piece
// that fails ends the upload: no new piece is started, and the pieces in
// flight are stopped at their next read. Progress is reported on the calling
// thread only, at most every `report_every`, as the bytes handed to the
// network since the last report; a piece sent again (a retry) is not counted
// twice. The reports add up to the total once everything is sent.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "stdlib_aws/bandwidth_limiter.h"
#include "stdlib_aws/request_body.h"

namespace varnmoor {

struct ParallelPartsOptions {
  int workers = 1;
  std::shared_ptr<BandwidthLimiter> limiter;  // null: no cap
  std::chrono::milliseconds report_every{250};
  // Bytes newly handed over since the last report; may throw to stop.
  std::function<void(std::uint64_t bytes)> on_bytes;
};

class ParallelParts {
 public:
  // Sends piece `index` with the meter its body must carry; throws on failure.
  using SendPiece = std::function<void(std::size_t index, const std::shared_ptr<SendMeter>& meter)>;

  // Sends pieces 0 .. count-1; returns when all are sent, or throws the first
  // failure (of a piece or of on_bytes) once every thread has stopped.
  static void run(std::size_t count, const ParallelPartsOptions& options, const SendPiece& send);
};

}  // namespace varnmoor
