/*
 * Writes the install script for either system and reads back what it printed. Both scripts follow
 * the same course: make a folder, download the installer, run it with the same flags, report
 * through marker lines, and remove the folder. parse_install_output picks those marker lines out
 * of the installer's own output, so their wording must match on both sides. The full output holds
 * whatever the installer printed and goes through redact_installer_output before it is logged.
 */
#include "agent_rollout/installer_script.h"

#include <charconv>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent_rollout/prerequisites.h"
#include "discovery/text.h"
#include "util/redact.h"

namespace varnmoor::agent_rollout {

namespace {

// The installer's unattended arguments, the same on both systems: each flag
// with its value (none for --no-prompt).
std::vector<std::pair<std::string, std::optional<std::string>>> installer_arguments(const InstallSettings& settings) {
  const Credentials& keys = settings.keys;
  std::vector<std::pair<std::string, std::optional<std::string>>> arguments = {
      {"--region", settings.region},
      {"--aws-access-key-id", keys.access_key_id},
      {"--aws-secret-access-key", keys.secret_access_key}};
  // Keys without a session token get no such flag, rather than one with an empty value.
  if (!keys.session_token.empty()) arguments.emplace_back("--aws-session-token", keys.session_token);
  arguments.emplace_back("--no-prompt", std::nullopt);
  return arguments;
}

}  // namespace

// The EXIT trap removes the folder, and the trap for HUP, INT and TERM turns those signals into an
// exit so that the first one runs. The installer's status is saved before `say`, whose own status
// would replace it. Errors are merged into the output so that they reach the log, and sudo gets -n
// because nobody is there to type a password.
std::string linux_install_script(const InstallSettings& settings) {
  std::string flags;  // " --region 'us-east-1' --aws-access-key-id '…' …"
  for (const auto& [flag, value] : installer_arguments(settings)) {
    flags += " " + flag;
    // Only values are quoted; the flags are fixed words from installer_arguments. Quoting keeps a
    // blank or a `$` in a value from being read by the shell.
    if (value) flags += " " + shell_quoted(*value);
  }
  // Read whole before it runs (one function), so the installer cannot read
  // the rest of the script from standard input.
  return "varnmoor_install() {\n"
         "  say() { printf '@@VARNMOOR-INSTALL@@ %s\\n' \"$*\"; }\n"
         "  dir=$(mktemp -d /tmp/varnmoor-agent.XXXXXX) || { say download failed; return 1; }\n"
         "  trap 'rm -rf \"$dir\"' EXIT\n"
         "  trap 'exit 130' HUP INT TERM\n"
         "  umask 077\n"
         "  file=\"$dir/aws-replication-installer-init\"\n"
         "  url=" + shell_quoted(settings.installer_url) + "\n" +
         "  if command -v curl >/dev/null 2>&1; then curl -fsSL --max-time 600 -o \"$file\" \"$url\" </dev/null\n"
         "  else wget -q -T 600 -O \"$file\" \"$url\" </dev/null; fi || { say download failed; return 1; }\n"
         "  say download ok\n"
         "  chmod +x \"$file\"\n"
         "  root=; if [ \"$(id -u)\" != 0 ]; then root='sudo -n'; fi\n"
         "  $root \"$file\"" + flags + " </dev/null 2>&1\n" +
         "  status=$?\n"
         "  say exit $status\n"
         "  return $status\n"
         "}\n"
         "varnmoor_install\n";
}

// The flags go into an array that is splatted onto the command, so each string arrives as one
// argument. The finally block removes the folder also after the early exit on a failed download.
// $LASTEXITCODE can be read twice because Write-Output, being no outside program, does not change
// it.
std::string windows_install_script(const InstallSettings& settings) {
  std::string flags;  // "'--region', 'us-east-1', '--aws-access-key-id', '…', …"
  for (const auto& [flag, value] : installer_arguments(settings)) {
    // Flags are quoted here as well, since they are elements of a PowerShell array: the first has
    // no comma before it.
    flags += (flags.empty() ? "" : ", ") + powershell_quoted(flag);
    if (value) flags += ", " + powershell_quoted(*value);
  }
  return "$ProgressPreference = 'SilentlyContinue'\n"
         "function Say($text) { Write-Output ('@@VARNMOOR-INSTALL@@ ' + $text) }\n"
         "$dir = Join-Path $env:TEMP ('varnmoor-agent-' + [guid]::NewGuid())\n"
         "New-Item -ItemType Directory -Path $dir | Out-Null\n"
         "try {\n"
         "  $file = Join-Path $dir 'AwsReplicationWindowsInstaller.exe'\n"
         "  try { Invoke-WebRequest -Uri " + powershell_quoted(settings.installer_url) +
         " -OutFile $file -UseBasicParsing } catch { Say 'download failed'; exit 1 }\n"
         "  Say 'download ok'\n"
         "  $flags = @(" + flags + ")\n" +
         "  & $file @flags 2>&1 | Write-Output\n"
         "  Say ('exit ' + $LASTEXITCODE)\n"
         "  exit $LASTEXITCODE\n"
         "} finally { Remove-Item -Recurse -Force $dir -ErrorAction SilentlyContinue }\n";
}

// Later marker lines overwrite earlier ones. Output with none of them gives "not downloaded" and
// no exit status, which does not count as success.
InstallOutcome parse_install_output(std::string_view output) {
  InstallOutcome outcome;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string_view::npos) end = output.size();
    std::string_view line = output.substr(start, end - start);
    start = end + 1;
    // Windows ends its lines with a carriage return too, which would spoil the exact comparisons
    // below.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.starts_with(INSTALL_MARKER)) continue;
    line.remove_prefix(INSTALL_MARKER.size());
    if (line == " download ok") {
      outcome.downloaded = true;
    } else if (line == " download failed") {
      outcome.downloaded = false;
    } else if (line.starts_with(" exit ")) {
      // 6 is the length of " exit ", so " exit 0" leaves "0".
      const std::string_view number = line.substr(6);
      int value = 0;
      const auto [stop, error] = std::from_chars(number.data(), number.data() + number.size(), value);
      // A missing number, trailing characters or a value out of range leave the status unset, and
      // succeeded() is then false.
      if (error == std::errc() && stop == number.data() + number.size() && value >= -1 && value <= 65535) {
        outcome.installer_exit = value;
      }
    }
  }
  return outcome;
}

std::string redact_installer_output(std::string_view output, const Credentials& keys) {
  const Redactor redactor({keys.access_key_id, keys.secret_access_key, keys.session_token});
  // Redacted before the cut, so that a cut through a secret leaves no piece of it.
  std::string text = redactor.redact(output);
  // Keeps the end, where the outcome stands: of 5000 bytes the first 904 are dropped and "..." is
  // put in their place.
  if (text.size() > MAX_LOGGED_OUTPUT) text = "..." + text.substr(text.size() - MAX_LOGGED_OUTPUT);
  // The cut counts bytes and may split a character, so decoding has to come after it.
  return discovery_text::decode_utf8_lenient(text);
}

}  // namespace varnmoor::agent_rollout
