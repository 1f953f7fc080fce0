// Changes to the plan fields of servers: wave, priority, method, instance
// type, the rebuild's AMI, the disk image and the per-server launch fields
// (subnet, security groups, check ports, login user). The window's plan actions and
// `varnmoor-cli set` both go through these, so a change follows one set of
// rules and reads the same in either program.
//
// Plain functions of their arguments; any thread. Nothing here touches what a
// run recorded (state, history, ids).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "models/source_server.h"

namespace varnmoor::planning {

// Why a change was not made to one server ("web-01: physical servers cannot
// use VM Import/Export - left on MGN"); absent when it was made.
using EditRefusal = std::optional<std::string>;

// The method, unless VM Import/Export is asked of a physical server.
EditRefusal set_method(SourceServer& server, MigrationMethod method);
// The smallest preferred type that fits the server's CPUs and memory.
void right_size_server(SourceServer& server);
// The AMI a rebuild launches from; refused for servers of other methods,
// whose AMI (if any) is what their import made.
EditRefusal set_rebuild_ami(SourceServer& server, const std::string& ami_id);
// The disk image VM Import/Export uploads; its format is the file's suffix.
void set_image_path(SourceServer& server, const std::string& path);

// What each change says in the log once made on `count` servers.
std::string method_summary(MigrationMethod method, std::size_t count);
std::string instance_type_summary(const std::string& type, std::size_t count);
std::string right_size_summary(std::size_t count);
std::string wave_summary(int wave, int priority, std::size_t count);

// One plan field the command line sets: a row of the table `set` is built from,
// so another field is another row.
struct PlanFieldSetter {
  std::string_view option;      // the long option, without "--"
  std::string_view value_name;  // empty for a flag
  std::string_view help;
  // Reads the option's text (a flag gets ""): throws std::invalid_argument
  // naming the option when the text is not a value of the field; else makes
  // the change on `server` or says why not.
  EditRefusal (*apply)(SourceServer& server, const std::string& value);
  // The log line once the change was made on `count` servers.
  std::string (*summary)(const std::string& value, std::size_t count);
};

// Every field, in the order a command applies them (a method before the AMI
// that only a rebuild takes).
std::span<const PlanFieldSetter> plan_field_setters();

}  // namespace varnmoor::planning
