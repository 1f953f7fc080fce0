/*
 * Decides whether a host is ready for the agent. One part writes a check script for the host's
 * system, whose marker lines are parsed elsewhere into HostFacts; evaluate_prerequisites then
 * turns those facts into a list of named results. The endpoint list in CheckSettings is used on
 * both sides, and an endpoint's label is what ties a reported fact back to it. A fact that is
 * absent fails its check, so silence from a host never passes.
 */
#include "agent_rollout/prerequisites.h"

#include <charconv>

#include <fmt/format.h>

namespace varnmoor::agent_rollout {

namespace {

// For display only: 2097152 kB reads "2048 MB". The figure is rounded, while the check compares
// kilobytes, so a host just short of the minimum can show equal numbers and still fail.
std::string megabytes(std::uint64_t kb) { return fmt::format("{:.0f} MB", static_cast<double>(kb) / 1024.0); }

PrerequisiteResult space_check(const std::string& name, const std::optional<std::uint64_t>& free_kb,
                               std::uint64_t minimum_kb) {
  // No answer is kept apart from too little space, since the operator has to act differently on
  // each.
  if (!free_kb) return {name, false, "not reported by the host"};
  const bool enough = *free_kb >= minimum_kb;
  return {name, enough,
          fmt::format("{} free, {} needed{}", megabytes(*free_kb), megabytes(minimum_kb),
                      enough ? "" : " - free some space before installing")};
}

PrerequisiteResult yes_check(const std::string& name, const std::optional<bool>& fact, const std::string& yes,
                             const std::string& no) {
  if (!fact) return {name, false, "not reported by the host"};
  return {name, *fact, *fact ? yes : no};
}

}  // namespace

std::string ServiceEndpoint::label() const {
  // Only an IPv6 address has a colon in its host, and the brackets keep its colons apart from the
  // port: "2001:db8::1" with 443 gives "[2001:db8::1]:443".
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::vector<ServiceEndpoint> agent_service_endpoints(const std::string& region,
                                                     const std::optional<std::string>& endpoint_url) {
  if (!endpoint_url || endpoint_url->empty()) {
    return {{"mgn." + region + ".amazonaws.com", 443}, {"s3." + region + ".amazonaws.com", 443}};
  }
  // A view into the caller's string; the host is copied out only in the return.
  std::string_view rest = *endpoint_url;
  int port = 443;
  if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
    // A URL with another scheme, or with none, keeps 443.
    if (rest.substr(0, scheme) == "http") port = 80;
    rest.remove_prefix(scheme + 3);
  }
  // The path goes before the search for '@', or an '@' in the path would be taken for the end of
  // the user part. If none of these characters occurs, npos keeps the whole text.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::string_view host = rest;
  std::string_view port_text;
  if (rest.starts_with('[')) {
    const std::size_t close = rest.find(']');
    // The second argument is a length: in "[::1]" the bracket closes at 4, which leaves the 3
    // characters "::1". Without a closing bracket everything after the first is the host.
    host = rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    // When the bracket ends the text, substr at the size gives an empty view, not an exception.
    if (close != std::string_view::npos && rest.substr(close + 1).starts_with(':')) port_text = rest.substr(close + 2);
  } else if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port_text = rest.substr(colon + 1);
  }
  if (!port_text.empty()) {
    int value = 0;
    const auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    // A port that is no number from 1 to 65535 is passed over, and the scheme's port stays.
    if (error == std::errc() && end == port_text.data() + port_text.size() && value > 0 && value < 65536) port = value;
  }
  return {{std::string(host), port}};
}

// Nothing is special to the shell within single quotes except the quote itself. Each one closes
// the text, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// PowerShell writes a quote within single quotes as two: it's becomes 'it''s'.
std::string powershell_quoted(const std::string& text) {
  std::string out = "'";
  for (const char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string linux_check_script(const CheckSettings& settings) {
  // One function read whole before it runs, so that nothing a command reads
  // from standard input can eat the rest of the script.
  std::string script =
      "varnmoor_check() {\n"
      "  fact() { printf '@@VARNMOOR-FACT@@ %s\\n' \"$*\"; }\n"
      "  if [ \"$(id -u)\" = 0 ]; then fact privilege root\n"
      "  elif sudo -n true </dev/null >/dev/null 2>&1; then fact privilege sudo\n"
      "  else fact privilege none; fi\n"
      "  fact free_root_kb \"$(df -Pk / 2>/dev/null | awk 'NR==2 {print $4}')\"\n"
      "  fact free_tmp_kb \"$(df -Pk /tmp 2>/dev/null | awk 'NR==2 {print $4}')\"\n"
      "  fact free_memory_kb \"$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null)\"\n"
      "  if command -v python3 >/dev/null 2>&1 || command -v python >/dev/null 2>&1; then fact python yes\n"
      "  else fact python no; fi\n"
      "  limit=; if command -v timeout >/dev/null 2>&1; then limit='timeout 5'; fi\n"
      "  reach() {\n"
      "    if $limit bash -c 'exec 3<>\"/dev/tcp/$1/$2\"' varnmoor \"$1\" \"$2\" </dev/null >/dev/null 2>&1\n"
      "    then fact reach \"$3\" yes; else fact reach \"$3\" no; fi\n"
      "  }\n";
  // Passes the label as a third argument, so that the host prints back the exact text
  // evaluate_prerequisites compares.
  for (const auto& endpoint : settings.endpoints) {
    script += "  reach " + shell_quoted(endpoint.host) + " " + std::to_string(endpoint.port) + " " +
              shell_quoted(endpoint.label()) + "\n";
  }
  // Only the headers are asked for, not the installer itself. A host with neither curl nor wget
  // answers no, as the install script needs one of them. `fact end` must stay last, because it
  // vouches for everything before it.
  script +=
      "  url=" + shell_quoted(settings.installer_url) + "\n" +
      "  if command -v curl >/dev/null 2>&1; then\n"
      "    if curl -fsS -o /dev/null -I --max-time 10 \"$url\" </dev/null >/dev/null 2>&1; then fact download yes;"
      " else fact download no; fi\n"
      "  elif command -v wget >/dev/null 2>&1; then\n"
      "    if wget -q --spider -T 10 \"$url\" </dev/null >/dev/null 2>&1; then fact download yes;"
      " else fact download no; fi\n"
      "  else fact download no; fi\n"
      "  fact end\n"
      "}\n"
      "varnmoor_check\n";
  return script;
}

// Reports no Python, root or /tmp facts, and evaluate_prerequisites asks for none of them on
// Windows. FreeSpace is in bytes and is divided by 1024; FreePhysicalMemory is in kilobytes
// already.
std::string windows_check_script(const CheckSettings& settings) {
  std::string script =
      "$ProgressPreference = 'SilentlyContinue'\n"
      "function Fact($text) { Write-Output ('@@VARNMOOR-FACT@@ ' + $text) }\n"
      "$principal = New-Object Security.Principal.WindowsPrincipal([Security.Principal.WindowsIdentity]::GetCurrent())\n"
      "if ($principal.IsInRole([Security.Principal.WindowsBuiltInRole]::Administrator)) { Fact 'privilege admin' }"
      " else { Fact 'privilege none' }\n"
      "$drive = Get-CimInstance Win32_LogicalDisk -Filter (\"DeviceID='\" + $env:SystemDrive + \"'\")\n"
      "Fact ('free_system_kb ' + [math]::Floor($drive.FreeSpace / 1024))\n"
      "Fact ('free_memory_kb ' + (Get-CimInstance Win32_OperatingSystem).FreePhysicalMemory)\n";
  for (const auto& endpoint : settings.endpoints) {
    // Both possible answers are written out in full here, so the host only chooses between two
    // finished lines.
    script += "if (Test-NetConnection -ComputerName " + powershell_quoted(endpoint.host) + " -Port " +
              std::to_string(endpoint.port) +
              " -InformationLevel Quiet -WarningAction SilentlyContinue) { Fact " +
              powershell_quoted("reach " + endpoint.label() + " yes") + " } else { Fact " +
              powershell_quoted("reach " + endpoint.label() + " no") + " }\n";
  }
  // A failed request has to raise an error to reach the catch, which Invoke-WebRequest does for a
  // refused connection and for an HTTP error status.
  script += "try { Invoke-WebRequest -Uri " + powershell_quoted(settings.installer_url) +
            " -Method Head -UseBasicParsing -TimeoutSec 10 | Out-Null; Fact 'download yes' }"
            " catch { Fact 'download no' }\n"
            "Fact 'end'\n";
  return script;
}

// Results come in a fixed order, and a failed one does not stop those after it, so the operator
// sees all problems at once.
std::vector<PrerequisiteResult> evaluate_prerequisites(const HostFacts& facts, bool windows,
                                                       const CheckSettings& settings) {
  std::vector<PrerequisiteResult> results;
  // Holds by precondition: the facts are taken to come from a host that was logged in to.
  results.push_back({"login", true, "logged in"});
  if (windows) {
    const bool admin = facts.privilege == Privilege::ADMINISTRATOR;
    results.push_back({"administrator", admin,
                       admin ? "the login is an administrator"
                             : "the login is no administrator - log in as a member of the Administrators group"});
    results.push_back(space_check("disk system drive", facts.free_system_kb, MIN_FREE_SYSTEM_KB));
  } else {
    // Passwordless sudo counts as root because the install script falls back to `sudo -n`.
    const bool root = facts.privilege == Privilege::ROOT || facts.privilege == Privilege::SUDO;
    results.push_back({"root", root,
                       facts.privilege == Privilege::ROOT   ? "logged in as root"
                       : facts.privilege == Privilege::SUDO ? "passwordless sudo"
                                                            : "neither root nor passwordless sudo (sudo -n) - log in as "
                                                              "root or allow the login sudo without a password"});
    results.push_back(space_check("disk /", facts.free_root_kb, MIN_FREE_ROOT_KB));
    results.push_back(space_check("disk /tmp", facts.free_tmp_kb, MIN_FREE_TMP_KB));
  }
  results.push_back(space_check("memory", facts.free_memory_kb, MIN_FREE_MEMORY_KB));
  if (!windows) {
    results.push_back(yes_check("python", facts.python, "found", "no python3 or python - install Python first"));
  }
  for (const auto& endpoint : settings.endpoints) {
    // Stays unset when no fact carries this label, and the check then fails as not reported. That
    // also happens to endpoints past MAX_REACH_FACTS, whose facts the reader drops. If a label was
    // reported twice, the last answer counts.
    std::optional<bool> reachable;
    for (const auto& fact : facts.reach) {
      if (fact.endpoint == endpoint.label()) reachable = fact.reachable;
    }
    results.push_back(yes_check("443 " + endpoint.label(), reachable, "reachable from the host",
                                "not reachable from the host - open outbound TCP " +
                                    std::to_string(endpoint.port) + " to it (firewall, proxy)"));
  }
  results.push_back(yes_check("download", facts.download, "the installer can be downloaded",
                              "the host cannot download " + settings.installer_url +
                                  " - open the way to it or set the installer location"));
  // Added only on failure, so a complete run has no "check" entry. It fails the host even when
  // every fact that did arrive was good.
  if (!facts.complete) {
    results.push_back({"check", false, "the check did not run to its end on the host - check its shell"});
  }
  return results;
}

// An empty list passes; evaluate_prerequisites never returns one, as it starts with the login.
bool all_passed(const std::vector<PrerequisiteResult>& results) {
  for (const auto& result : results) {
    if (!result.passed) return false;
  }
  return true;
}

std::string failed_summary(const std::vector<PrerequisiteResult>& results) {
  std::string text;
  for (const auto& result : results) {
    if (result.passed) continue;
    // The separator goes in only once there is text, so two failures read "python: ...; download:
    // ..." and none gives an empty string.
    if (!text.empty()) text += "; ";
    text += result.name + ": " + result.detail;
  }
  return text;
}

}  // namespace varnmoor::agent_rollout
