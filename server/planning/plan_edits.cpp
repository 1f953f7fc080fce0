/*
 * Changes the plan fields of one server at a time from option texts, and words the log line for
 * each change. Each row of SETTERS joins an option to an apply function, which reads the text and
 * edits the server, and to a summary function for the servers changed. A text that is no value of
 * its field throws std::invalid_argument before the server is touched, while a value that does not
 * suit this server comes back as an EditRefusal, so a caller can go on with the others. The rules
 * on method, AMI and image sit in the public functions, which take values already read.
 */
#include "planning/plan_edits.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "models/launch_network.h"
#include "sizing/sizing.h"
#include "util/number_format.h"
#include "util/text.h"

namespace varnmoor::planning {

namespace {

// An option's text quoted into an error: cut, so a pasted file stays out of it.
std::string shown(const std::string& value) { return value.size() > 64 ? value.substr(0, 64) + "..." : value; }

// Only spaces around the number are allowed: " 3 " gives 3, while "3.5", "3a", an empty text and a
// number outside the range of int all throw.
int whole_value(const std::string& value, std::string_view option) {
  int number = 0;
  const std::string_view text = trim(value, " ");
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw std::invalid_argument(fmt::format("--{} takes a whole number, not '{}'", option, shown(value)));
  }
  return number;
}

// `prefix` ("ami-", "subnet-", "sg-") and 8 or 17 hexadecimal digits, as EC2 names its resources.
bool is_ec2_id(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return false;
  const std::string_view digits = text.substr(prefix.size());
  if (digits.size() != 8 && digits.size() != 17) return false;
  // Only lower-case digits pass, so an id typed in capitals is refused.
  for (const char c : digits) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

std::string count_text(std::size_t count) { return std::to_string(count) + " server(s)"; }

EditRefusal apply_wave(SourceServer& server, const std::string& value) {
  server.wave = whole_value(value, "to-wave");
  return std::nullopt;
}

EditRefusal apply_priority(SourceServer& server, const std::string& value) {
  server.priority = whole_value(value, "priority");
  return std::nullopt;
}

// Shared by the method row's apply and summary, so the log names the method that was read from the
// same text.
MigrationMethod method_value(const std::string& value) {
  const auto method = enum_from_value<MigrationMethod>(value);
  if (!method) throw std::invalid_argument("Unknown migration method '" + shown(value) + "' - choose MGN, VMIE or EC2.");
  return *method;
}

EditRefusal apply_method(SourceServer& server, const std::string& value) {
  return set_method(server, method_value(value));
}

EditRefusal apply_instance_type(SourceServer& server, const std::string& value) {
  // Any text that is not blank is taken; the type is not looked up here, so a type unknown to the
  // sizing table can still be set.
  const std::string_view type = trim(value, " ");
  if (type.empty()) throw std::invalid_argument("--instance-type needs an instance type such as m5.large");
  server.target_instance_type = std::string(type);
  return std::nullopt;
}

// A flag carries no value, so the text is ignored and the type comes from the server's own CPUs
// and memory.
EditRefusal apply_right_size(SourceServer& server, const std::string&) {
  right_size_server(server);
  return std::nullopt;
}

EditRefusal apply_ami(SourceServer& server, const std::string& value) {
  // The form is checked before the method, so a malformed id throws even for a server that would
  // refuse any AMI. The text is not trimmed: a blank around the id fails the check.
  if (!is_ec2_id(value, "ami-")) {
    throw std::invalid_argument(
        fmt::format("--ami takes an AMI id such as ami-0123456789abcdef0, not '{}'", shown(value)));
  }
  return set_rebuild_ami(server, value);
}

EditRefusal apply_image(SourceServer& server, const std::string& value) {
  // The path is not opened or looked for here; an empty text clears both the path and the format.
  set_image_path(server, value);
  return std::nullopt;
}

// Empty: the project's subnet again.
EditRefusal apply_subnet(SourceServer& server, const std::string& value) {
  const std::string_view id = trim(value, " ");
  // An empty id skips the check, because it is stored as the mark for the project's own subnet.
  if (!id.empty() && !is_ec2_id(id, "subnet-")) {
    throw std::invalid_argument(
        fmt::format("--subnet takes a subnet id such as subnet-0123456789abcdef0 (or '' for the project's), not '{}'",
                    shown(value)));
  }
  server.target_subnet_id = std::string(id);
  return std::nullopt;
}

// Empty: the project's security group again.
EditRefusal apply_security_groups(SourceServer& server, const std::string& value) {
  std::vector<std::string> ids = split_ids(value);
  // The whole list is checked before the server is changed, so one bad id leaves the old groups in
  // place.
  for (const std::string& id : ids) {
    if (!is_ec2_id(id, "sg-")) {
      throw std::invalid_argument(fmt::format(
          "--security-groups takes security group ids such as sg-0123456789abcdef0;sg-… (or '' for the project's), "
          "not '{}'",
          shown(id)));
    }
  }
  server.target_security_group_ids = std::move(ids);
  return std::nullopt;
}

// "22;443": the ports a launched instance must answer on; empty for none.
EditRefusal apply_check_ports(SourceServer& server, const std::string& value) {
  std::vector<int> ports;
  for (const std::string& part : split_ids(value)) {
    int port = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), port);
    // The range is tested on the parsed number, and the end check refuses a part with anything
    // after its digits, such as "22/tcp".
    if (error != std::errc() || end != part.data() + part.size() || port < 1 || port > 65535) {
      throw std::invalid_argument(
          fmt::format("--check-ports takes TCP ports from 1 to 65535 such as 22;443, not '{}'", shown(part)));
    }
    // Repeats are found by number, not by spelling, and the first order is kept: "443;22;0443"
    // gives 443 and 22.
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  }
  server.check_ports = std::move(ports);
  return std::nullopt;
}

// Empty: the login the command line or the window is given.
EditRefusal apply_login_user(SourceServer& server, const std::string& value) {
  server.login_user = std::string(trim(value, " "));
  return std::nullopt;
}

// The trimmed text decides the wording, so a blank value is logged as cleared, just as the fields
// that trim their text store it.
std::string launch_field_summary(std::string_view field, const std::string& value, std::size_t count) {
  const std::string_view shown_value = trim(value, " ");
  if (shown_value.empty()) return fmt::format("Cleared the {} of {} (the project's applies)", field, count_text(count));
  return fmt::format("Set the {} {} on {}", field, shown_value, count_text(count));
}

// The order of the rows has effects. apply_ami looks at the method the server has by then, so a
// server moved from MGN to EC2 takes an AMI only once the method row was applied; right-size comes
// after instance-type and overwrites it when both are given. The array's size must match the rows:
// a larger one would leave rows with null function pointers. The lambdas capture nothing, which
// lets them convert to plain function pointers.
constexpr std::array<PlanFieldSetter, 11> SETTERS{{
    {"to-wave", "N", "move them to wave N", apply_wave,
     [](const std::string& value, std::size_t count) {
       return fmt::format("Set {} to wave {}", count_text(count), trim(value, " "));
     }},
    {"priority", "N", "set their priority within the wave (1 = first)", apply_priority,
     [](const std::string& value, std::size_t count) {
       return fmt::format("Set {} to priority {}", count_text(count), trim(value, " "));
     }},
    {"method", "MGN|VMIE|EC2", "set the migration method (VM Import/Export is refused for physical servers)",
     apply_method, [](const std::string& value, std::size_t count) { return method_summary(method_value(value), count); }},
    {"instance-type", "T", "set the target instance type", apply_instance_type,
     [](const std::string& value, std::size_t count) {
       return instance_type_summary(std::string(trim(value, " ")), count);
     }},
    {"right-size", "", "set the smallest instance type that fits each server's CPUs and memory", apply_right_size,
     [](const std::string&, std::size_t count) { return right_size_summary(count); }},
    {"ami", "ID", "set the AMI a rebuild (EC2) launches from", apply_ami,
     [](const std::string& value, std::size_t count) {
       return fmt::format("Set the rebuild AMI {} on {}", value, count_text(count));
     }},
    {"image", "PATH", "set the disk image VM Import/Export uploads", apply_image,
     [](const std::string& value, std::size_t count) {
       return fmt::format("Set the disk image {} on {}", value, count_text(count));
     }},
    {"subnet", "ID", "launch them into this subnet ('' for the project's)", apply_subnet,
     [](const std::string& value, std::size_t count) { return launch_field_summary("subnet", value, count); }},
    {"security-groups", "SG[;SG...]", "launch them with these security groups ('' for the project's)",
     apply_security_groups,
     [](const std::string& value, std::size_t count) {
       // Splitting and joining again logs the list as it was read, not as it was typed.
       return launch_field_summary("security groups", join_ids(split_ids(value)), count);
     }},
    {"check-ports", "P[;P...]", "the TCP ports a launched instance must answer on ('' for none)", apply_check_ports,
     [](const std::string& value, std::size_t count) {
       return launch_field_summary("check ports", join_ids(split_ids(value)), count);
     }},
    {"login-user", "USER", "the login the agent rollout uses on the host ('' for the one given)", apply_login_user,
     [](const std::string& value, std::size_t count) { return launch_field_summary("login user", value, count); }},
}};

}  // namespace

EditRefusal set_method(SourceServer& server, MigrationMethod method) {
  // The refusal returns before the assignment, so the message can name the method the server
  // keeps.
  if (method == MigrationMethod::VMIE && server.server_type == ServerType::PHYSICAL) {
    return server.hostname + ": physical servers cannot use VM Import/Export - left on " + to_string(server.method);
  }
  server.method = method;
  return std::nullopt;
}

void right_size_server(SourceServer& server) {
  // Replaces whatever type was set before, including one chosen by hand.
  server.target_instance_type = sizing::right_size(server.cpus, server.ram_gb);
}

EditRefusal set_rebuild_ami(SourceServer& server, const std::string& ami_id) {
  if (server.method != MigrationMethod::EC2) {
    return server.hostname + ": only a rebuild (EC2) launches from an AMI of the plan - " + to_string(server.method) +
           " left as it is";
  }
  // The AMI id sits in the server's run record, not beside the other plan fields, so it is reached
  // through edit(); the method check above keeps an id made by an import from being overwritten.
  server.run.edit().ami_id = ami_id;
  return std::nullopt;
}

void set_image_path(SourceServer& server, const std::string& path) {
  server.image_path = std::string(trim(path, " "));
  // The extension comes with its dot and is only the last one: "disks/web.vmdk" gives ".vmdk" and
  // is stored as "VMDK". A path without an extension leaves the format empty.
  std::string suffix = std::filesystem::path(server.image_path).extension().string();
  if (!suffix.empty()) suffix.erase(0, 1);  // the dot
  server.image_format = server.image_path.empty() ? std::string() : ascii_upper(suffix);
}

std::string method_summary(MigrationMethod method, std::size_t count) {
  return fmt::format("Set method {} on {}", to_string(method), count_text(count));
}

std::string instance_type_summary(const std::string& type, std::size_t count) {
  std::string line = fmt::format("Set {} to {}", count_text(count), type);
  // A type without known specs is logged without the figures, since any type name may have been
  // set.
  if (const auto specs = sizing::specs_of(type)) {
    line += fmt::format(" ({} vCPU / {} GiB)", specs->vcpus, format_general(specs->memory_gib));
  }
  return line;
}

// The families are written out here, so this text has to change along with the choice
// sizing::right_size makes.
std::string right_size_summary(std::size_t count) {
  return "Right-sized " + count_text(count) + " to the smallest m6i/m5/m7i/r6i/r5 type that fits CPU + RAM";
}

// Reports wave and priority set together, whereas the table's rows set and log each one alone.
std::string wave_summary(int wave, int priority, std::size_t count) {
  return fmt::format("Set {} to wave {}, priority {}", count_text(count), wave, priority);
}

// The span points at a constant table that lives as long as the program, so callers may keep it.
std::span<const PlanFieldSetter> plan_field_setters() { return SETTERS; }

}  // namespace varnmoor::planning
