// One log line of the engine or the window, and its one text form.
#pragma once

#include <string>

#include "models/enums.h"
#include "util/json.h"

namespace varnmoor {

struct LogRecord {
  double ts = 0.0;
  std::string level;  // a LogLevel value
  std::string message;
  std::string server;  // host name, empty for run-wide lines

  // Local time of day, "HH:MM:SS".
  std::string stamp() const;
  // Stamp, blank, level left-aligned in seven characters, " [server]" when
  // named, blank, message: the format of the log view and of saved logs.
  // Every field may come from outside (a host name from an inventory, a
  // peer's text), so control characters are escaped: a record is one line,
  // and each further line of a message is indented (a continuation, never a
  // record of its own).
  std::string render() const;

  Json to_dict() const;
  static LogRecord from_dict(const Json& map);
  bool operator==(const LogRecord&) const = default;
};

}  // namespace varnmoor
