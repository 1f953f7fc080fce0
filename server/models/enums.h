// The enumerations every subsystem shares, their text values and lenient reading.
//
// Each member has an upper-case name and a text value. The value is what files,
// events, tables and log lines show (to_string); reading from outside text goes
// through coerce(): exact value first, then the upper-cased text as a name, then
// the given default.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "util/json.h"

namespace varnmoor {

enum class ServerType { PHYSICAL, VIRTUAL };

enum class Hypervisor { VMWARE, HYPERV, NUTANIX, XEN, KVM, VIRTUALBOX, OTHER };

enum class MigrationMethod { MGN, VMIE, EC2 };

// Declaration order is the life-cycle order of a server.
enum class ServerState {
  DISCOVERED,
  VALIDATED,
  PLANNED,
  AGENT_INSTALLING,
  AGENT_READY,
  REPLICATING,
  REPLICATION_READY,
  TESTING,
  TEST_PASSED,
  TEST_FAILED,
  TARGET_TERMINATED,
  CUTTING_OVER,
  CUTOVER_FINALIZING,
  COMPLETED,
  FAILED,
  CANCELLED,
};

enum class LogLevel { DEBUG, INFO, SUCCESS, WARNING, ERROR };

// A phase of a migration a run can stop after, holding the server there until
// a later run goes on ("replication", "test", "cutover"). Declaration order is
// the order of the phases.
enum class Phase { REPLICATION, TEST, CUTOVER };

template <typename E>
struct EnumEntry {
  E member;
  std::string_view name;   // upper-case member name
  std::string_view value;  // text value
};

// Every member of E in declaration order.
template <typename E>
std::span<const EnumEntry<E>> enum_entries();

template <typename E>
std::string_view enum_value(E member) {
  for (const auto& entry : enum_entries<E>()) {
    if (entry.member == member) return entry.value;
  }
  return {};
}

// The member whose text value is exactly `value`.
template <typename E>
std::optional<E> enum_from_value(std::string_view value) {
  for (const auto& entry : enum_entries<E>()) {
    if (entry.value == value) return entry.member;
  }
  return std::nullopt;
}

// Lenient reading: a text equal to a member's value, else a text whose upper-case
// form equals a member's name, else `fallback`. Non-text values are read by their
// JSON text.
template <typename E>
E coerce(const Json& value, E fallback);

template <typename E>
E coerce_text(std::string_view text, E fallback);

inline std::string to_string(ServerType v) { return std::string(enum_value(v)); }
inline std::string to_string(Hypervisor v) { return std::string(enum_value(v)); }
inline std::string to_string(MigrationMethod v) { return std::string(enum_value(v)); }
inline std::string to_string(ServerState v) { return std::string(enum_value(v)); }
inline std::string to_string(LogLevel v) { return std::string(enum_value(v)); }
inline std::string to_string(Phase v) { return std::string(enum_value(v)); }

// The human-readable text of a method shown by the window.
std::string label(MigrationMethod method);

// COMPLETED, FAILED, CANCELLED: entering one stamps the finish time.
bool is_terminal(ServerState state);
// DISCOVERED, VALIDATED, PLANNED, TARGET_TERMINATED: nothing is being done.
bool is_idle(ServerState state);
// AGENT_INSTALLING to CUTOVER_FINALIZING but for a test's outcome: a step of the
// migration is under way (what the window's and the report's "Running" count).
bool is_running(ServerState state);

inline constexpr std::array TERMINAL_STATES{ServerState::COMPLETED, ServerState::FAILED, ServerState::CANCELLED};
inline constexpr std::array IDLE_STATES{ServerState::DISCOVERED, ServerState::VALIDATED, ServerState::PLANNED,
                                        ServerState::TARGET_TERMINATED};
inline constexpr std::array RUNNING_STATES{ServerState::AGENT_INSTALLING, ServerState::AGENT_READY,
                                           ServerState::REPLICATING,      ServerState::REPLICATION_READY,
                                           ServerState::TESTING,          ServerState::CUTTING_OVER,
                                           ServerState::CUTOVER_FINALIZING};

}  // namespace varnmoor
