// One report of the engine to whoever drains its queue (the window's pump, the
// command line's run loop).
#pragma once

#include <variant>

#include "models/log_record.h"
#include "models/source_server.h"

namespace varnmoor {

// A line of the run's log; its record names the host (empty for run-wide lines).
struct LogEvent {
  LogRecord record;
};

// The complete copy of a server the worker migrating it holds, taken when it
// changed: a value, so the thread draining the queue owns it.
struct ServerEvent {
  SourceServer snapshot;
};

// The last server of the run has ended; `elapsed` seconds since the start.
struct RunFinished {
  double elapsed = 0.0;
};

using Event = std::variant<LogEvent, ServerEvent, RunFinished>;

}  // namespace varnmoor
