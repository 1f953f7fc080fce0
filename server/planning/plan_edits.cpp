#include "planning/plan_edits.h"

#include <array>
#include <charconv>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "sizing/sizing.h"
#include "util/number_format.h"
#include "util/text.h"

namespace varnmoor::planning {

namespace {

// An option's text quoted into an error: cut, so a pasted file stays out of it.
std::string shown(const std::string& value) { return value.size() > 64 ? value.substr(0, 64) + "..." : value; }

int whole_value(const std::string& value, std::string_view option) {
  int number = 0;
  const std::string_view text = trim(value, " ");
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    throw std::invalid_argument(fmt::format("--{} takes a whole number, not '{}'", option, shown(value)));
  }
  return number;
}

// "ami-" and 8 or 17 hexadecimal digits, as EC2 names images.
bool is_ami_id(std::string_view text) {
  if (!text.starts_with("ami-")) return false;
  const std::string_view digits = text.substr(4);
  if (digits.size() != 8 && digits.size() != 17) return false;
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

MigrationMethod method_value(const std::string& value) {
  const auto method = enum_from_value<MigrationMethod>(value);
  if (!method) throw std::invalid_argument("Unknown migration method '" + shown(value) + "' - choose MGN, VMIE or EC2.");
  return *method;
}

EditRefusal apply_method(SourceServer& server, const std::string& value) {
  return set_method(server, method_value(value));
}

EditRefusal apply_instance_type(SourceServer& server, const std::string& value) {
  const std::string_view type = trim(value, " ");
  if (type.empty()) throw std::invalid_argument("--instance-type needs an instance type such as m5.large");
  server.target_instance_type = std::string(type);
  return std::nullopt;
}

EditRefusal apply_right_size(SourceServer& server, const std::string&) {
  right_size_server(server);
  return std::nullopt;
}

EditRefusal apply_ami(SourceServer& server, const std::string& value) {
  if (!is_ami_id(value)) {
    throw std::invalid_argument(
        fmt::format("--ami takes an AMI id such as ami-0123456789abcdef0, not '{}'", shown(value)));
  }
  return set_rebuild_ami(server, value);
}

EditRefusal apply_image(SourceServer& server, const std::string& value) {
  set_image_path(server, value);
  return std::nullopt;
}

constexpr std::array<PlanFieldSetter, 7> SETTERS{{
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
}};

}  // namespace

EditRefusal set_method(SourceServer& server, MigrationMethod method) {
  if (method == MigrationMethod::VMIE && server.server_type == ServerType::PHYSICAL) {
    return server.hostname + ": physical servers cannot use VM Import/Export - left on " + to_string(server.method);
  }
  server.method = method;
  return std::nullopt;
}

void right_size_server(SourceServer& server) {
  server.target_instance_type = sizing::right_size(server.cpus, server.ram_gb);
}

EditRefusal set_rebuild_ami(SourceServer& server, const std::string& ami_id) {
  if (server.method != MigrationMethod::EC2) {
    return server.hostname + ": only a rebuild (EC2) launches from an AMI of the plan - " + to_string(server.method) +
           " left as it is";
  }
  server.run.edit().ami_id = ami_id;
  return std::nullopt;
}

void set_image_path(SourceServer& server, const std::string& path) {
  server.image_path = std::string(trim(path, " "));
  std::string suffix = std::filesystem::path(server.image_path).extension().string();
  if (!suffix.empty()) suffix.erase(0, 1);  // the dot
  server.image_format = server.image_path.empty() ? std::string() : ascii_upper(suffix);
}

std::string method_summary(MigrationMethod method, std::size_t count) {
  return fmt::format("Set method {} on {}", to_string(method), count_text(count));
}

std::string instance_type_summary(const std::string& type, std::size_t count) {
  std::string line = fmt::format("Set {} to {}", count_text(count), type);
  if (const auto specs = sizing::specs_of(type)) {
    line += fmt::format(" ({} vCPU / {} GiB)", specs->vcpus, format_general(specs->memory_gib));
  }
  return line;
}

std::string right_size_summary(std::size_t count) {
  return "Right-sized " + count_text(count) + " to the smallest m6i/m5/m7i/r6i/r5 type that fits CPU + RAM";
}

std::string wave_summary(int wave, int priority, std::size_t count) {
  return fmt::format("Set {} to wave {}, priority {}", count_text(count), wave, priority);
}

std::span<const PlanFieldSetter> plan_field_setters() { return SETTERS; }

}  // namespace varnmoor::planning
