/*
 * Ties each enumeration to its texts through one constant table per type, which the enum_entries
 * specializations hand out as spans. The header's lookup templates and the lenient readers here
 * walk those same tables, so a row changed here alters both writing and reading. A JSON value is
 * first reduced to text and then matched against the rows. The state predicates use no table; they
 * search the constant state arrays of the header.
 */
#include "models/enums.h"

#include <algorithm>

#include "util/text.h"

namespace varnmoor {

namespace {

constexpr EnumEntry<ServerType> SERVER_TYPES[] = {
    {ServerType::PHYSICAL, "PHYSICAL", "Physical"},
    {ServerType::VIRTUAL, "VIRTUAL", "Virtual"},
};

// The values differ from the names here: "vmware" is read through the name, while "VMware
// vSphere/ESXi" must match to the letter.
constexpr EnumEntry<Hypervisor> HYPERVISOR_ENTRIES[] = {
    {Hypervisor::VMWARE, "VMWARE", "VMware vSphere/ESXi"}, {Hypervisor::HYPERV, "HYPERV", "Microsoft Hyper-V"},
    {Hypervisor::NUTANIX, "NUTANIX", "Nutanix AHV"},       {Hypervisor::XEN, "XEN", "Xen/XenServer"},
    {Hypervisor::KVM, "KVM", "KVM/QEMU"},                  {Hypervisor::VIRTUALBOX, "VIRTUALBOX", "VirtualBox"},
    {Hypervisor::OTHER, "OTHER", "Other / Unknown"},
};

constexpr EnumEntry<MigrationMethod> METHODS[] = {
    {MigrationMethod::MGN, "MGN", "MGN"},
    {MigrationMethod::VMIE, "VMIE", "VMIE"},
    {MigrationMethod::EC2, "EC2", "EC2"},
};

// Rows keep the declaration order that enum_entries promises. A member without a row would be
// written as an empty text. "test_passed" reads as TEST_PASSED by its name, but "test passed"
// matches neither column and gives the fallback.
constexpr EnumEntry<ServerState> STATES[] = {
    {ServerState::DISCOVERED, "DISCOVERED", "Discovered"},
    {ServerState::VALIDATED, "VALIDATED", "Validated"},
    {ServerState::PLANNED, "PLANNED", "Planned"},
    {ServerState::AGENT_INSTALLING, "AGENT_INSTALLING", "Agent installing"},
    {ServerState::AGENT_READY, "AGENT_READY", "Agent registered"},
    {ServerState::REPLICATING, "REPLICATING", "Replicating"},
    {ServerState::REPLICATION_READY, "REPLICATION_READY", "Replication in sync"},
    {ServerState::TESTING, "TESTING", "Test launch running"},
    {ServerState::TEST_PASSED, "TEST_PASSED", "Test passed"},
    {ServerState::TEST_FAILED, "TEST_FAILED", "Test failed"},
    {ServerState::TARGET_TERMINATED, "TARGET_TERMINATED", "Test target terminated"},
    {ServerState::CUTTING_OVER, "CUTTING_OVER", "Cutover running"},
    {ServerState::CUTOVER_FINALIZING, "CUTOVER_FINALIZING", "Cutover finalizing"},
    {ServerState::COMPLETED, "COMPLETED", "Migrated"},
    {ServerState::FAILED, "FAILED", "Failed"},
    {ServerState::CANCELLED, "CANCELLED", "Cancelled"},
};

constexpr EnumEntry<LogLevel> LEVELS[] = {
    {LogLevel::DEBUG, "DEBUG", "DEBUG"},       {LogLevel::INFO, "INFO", "INFO"},
    {LogLevel::SUCCESS, "SUCCESS", "SUCCESS"}, {LogLevel::WARNING, "WARNING", "WARNING"},
    {LogLevel::ERROR, "ERROR", "ERROR"},
};

constexpr EnumEntry<Phase> PHASES[] = {
    {Phase::REPLICATION, "REPLICATION", "replication"},
    {Phase::TEST, "TEST", "test"},
    {Phase::CUTOVER, "CUTOVER", "cutover"},
};

}  // namespace

// The primary template has no body, so an enumeration without a specialization fails to link. The
// spans view static tables and stay valid for the whole run.
template <>
std::span<const EnumEntry<ServerType>> enum_entries<ServerType>() { return SERVER_TYPES; }
template <>
std::span<const EnumEntry<Hypervisor>> enum_entries<Hypervisor>() { return HYPERVISOR_ENTRIES; }
template <>
std::span<const EnumEntry<MigrationMethod>> enum_entries<MigrationMethod>() { return METHODS; }
template <>
std::span<const EnumEntry<ServerState>> enum_entries<ServerState>() { return STATES; }
template <>
std::span<const EnumEntry<LogLevel>> enum_entries<LogLevel>() { return LEVELS; }
template <>
std::span<const EnumEntry<Phase>> enum_entries<Phase>() { return PHASES; }

template <typename E>
E coerce_text(std::string_view text, E fallback) {
  // The whole table is searched by value before any name is tried, so an exact value wins over
  // another row's name.
  if (auto by_value = enum_from_value<E>(text)) return *by_value;
  const std::string name = ascii_upper(text);
  for (const auto& entry : enum_entries<E>()) {
    if (entry.name == name) return entry.member;
  }
  return fallback;
}

template <typename E>
E coerce(const Json& value, E fallback) {
  if (value.is_string()) return coerce_text<E>(value.get_ref<const std::string&>(), fallback);
  // A number 3 becomes "3" and null becomes "null"; neither matches a row, so both end in the
  // fallback.
  return coerce_text<E>(value.dump(), fallback);
}

// The template bodies are visible only in this source, so each enumeration needs its line below
// for other sources to link.
#define VARNMOOR_INSTANTIATE_COERCE(E)               \
  template E coerce_text<E>(std::string_view, E);         \
  template E coerce<E>(const Json&, E);
VARNMOOR_INSTANTIATE_COERCE(ServerType)
VARNMOOR_INSTANTIATE_COERCE(Hypervisor)
VARNMOOR_INSTANTIATE_COERCE(MigrationMethod)
VARNMOOR_INSTANTIATE_COERCE(ServerState)
VARNMOOR_INSTANTIATE_COERCE(LogLevel)
VARNMOOR_INSTANTIATE_COERCE(Phase)
#undef VARNMOOR_INSTANTIATE_COERCE

std::string label(MigrationMethod method) {
  switch (method) {
    case MigrationMethod::MGN: return "AWS MGN (agent replication)";
    case MigrationMethod::VMIE: return "VM Import/Export (disk image)";
    case MigrationMethod::EC2: return "Rebuild as new EC2";
  }
  // Reached only by a number cast to the type that names no member; the label is then empty.
  return {};
}

bool is_terminal(ServerState state) {
  return std::find(TERMINAL_STATES.begin(), TERMINAL_STATES.end(), state) != TERMINAL_STATES.end();
}

bool is_idle(ServerState state) {
  return std::find(IDLE_STATES.begin(), IDLE_STATES.end(), state) != IDLE_STATES.end();
}

// TEST_PASSED and TEST_FAILED are in none of the three arrays, so all three predicates return
// false for them; "not running" therefore does not mean idle or terminal.
bool is_running(ServerState state) {
  return std::find(RUNNING_STATES.begin(), RUNNING_STATES.end(), state) != RUNNING_STATES.end();
}

}  // namespace varnmoor
