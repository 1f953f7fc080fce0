// One report of the engine to whoever drains its queue (the window's pump).
#pragma once

#include <string>
#include <variant>

#include "models/log_record.h"
#include "util/json.h"

namespace varnmoor {

struct Event {
  // "log": payload is a LogRecord and server_uid the host name it names (empty
  // for run-wide lines). "server": payload is the server's complete to_dict()
  // snapshot and server_uid its uid. "finished": payload is {"elapsed": seconds}.
  std::string kind;
  std::variant<LogRecord, Json> payload;
  std::string server_uid;
  double ts = 0.0;

  const LogRecord& log_record() const { return std::get<LogRecord>(payload); }
  const Json& data() const { return std::get<Json>(payload); }
};

}  // namespace varnmoor
