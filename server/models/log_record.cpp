/*
 * Turns a log record into its one display line, and into a JSON map and back. Reading is lenient:
 * a value that is no map gives a default record.
 */
#include "models/log_record.h"

#include "models/json_read.h"
#include "util/clock.h"
#include "util/control_text.h"

namespace varnmoor {

std::string LogRecord::stamp() const { return local_hms(ts); }

std::string LogRecord::render() const {
  std::string line = stamp();
  line += ' ';
  const std::string shown_level = escape_control_characters(level);
  line += shown_level;
  // The padding counts the escaped text: "INFO" gets three blanks, while a longer level than seven
  // characters is kept whole and shifts the rest.
  if (shown_level.size() < 7) line.append(7 - shown_level.size(), ' ');
  if (!server.empty()) line += " [" + escape_control_characters(server) + "]";
  line += ' ';
  line += escape_control_characters_keeping_lines(message);
  return line;
}

Json LogRecord::to_dict() const {
  return Json{{"ts", ts}, {"level", level}, {"message", message}, {"server", server}};
}

LogRecord LogRecord::from_dict(const Json& map) {
  LogRecord record;
  if (!map.is_object()) return record;
  record.ts = json_read::real(map, "ts", 0.0);
  record.level = json_read::text(map, "level");
  record.message = json_read::text(map, "message");
  record.server = json_read::text(map, "server");
  return record;
}

}  // namespace varnmoor
