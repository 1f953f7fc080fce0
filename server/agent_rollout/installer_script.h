// The script that installs the replication agent on one source host, and what
// its output says.
//
// The script carries temporary keys, so it goes to the host only inside the
// SSH or WinRM channel, on the shell's standard input: never on a command
// line, never in a file of ours. It downloads the installer into a folder of
// its own, runs it unattended (--no-prompt, standard input closed) with the
// keys as its flags (its only unattended input, which is why the keys are
// temporary), and removes the folder on every way out. Its output goes into
// the log only through redact_installer_output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "models/records.h"

namespace varnmoor::agent_rollout {

inline constexpr std::string_view INSTALL_MARKER = "@@VARNMOOR-INSTALL@@";
// The installer's output kept for the log: its last few KiB.
inline constexpr std::size_t MAX_LOGGED_OUTPUT = 4096;

struct InstallSettings {
  std::string region;
  std::string installer_url;  // the installer file for the host's system
  Credentials keys;           // temporary keys made for this install
};

std::string linux_install_script(const InstallSettings& settings);
std::string windows_install_script(const InstallSettings& settings);

// What the script said at its end: "downloaded" false when the download
// failed; the installer's exit status when it ran.
struct InstallOutcome {
  bool downloaded = false;
  std::optional<int> installer_exit;
  bool succeeded() const { return downloaded && installer_exit == 0; }
};

InstallOutcome parse_install_output(std::string_view output);

// The last MAX_LOGGED_OUTPUT bytes of `output` as UTF-8, every value of `keys`
// replaced by a marker (also where a cut shortened one).
std::string redact_installer_output(std::string_view output, const Credentials& keys);

}  // namespace varnmoor::agent_rollout
