// The WS-Management messages of the Windows remote shell protocol: building the
// requests (create shell, run command, receive output, signal, delete shell) and
// reading the answers. No transport here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace varnmoor::wsman {

struct Envelope {
  std::string endpoint;        // http(s)://host:port/wsman
  int operation_timeout_s = 12;
};

std::string create_shell(const Envelope& envelope);
// Runs `executable` with `arguments` in the shell.
std::string run_command(const Envelope& envelope, const std::string& shell_id, const std::string& executable,
                        const std::string& arguments);
// Sends `bytes` as the command's whole standard input (the stream then ends).
std::string send_input(const Envelope& envelope, const std::string& shell_id, const std::string& command_id,
                       std::string_view bytes);
std::string receive_output(const Envelope& envelope, const std::string& shell_id, const std::string& command_id);
std::string terminate_command(const Envelope& envelope, const std::string& shell_id, const std::string& command_id);
std::string delete_shell(const Envelope& envelope, const std::string& shell_id);

// The arguments that make powershell.exe run `script`: -EncodedCommand with
// the script as base64 of its UTF-16LE bytes.
std::string powershell_arguments(std::string_view script);
// The arguments that make powershell.exe read its script from standard input
// whole and run it: the script itself is not on the command line.
std::string powershell_stdin_arguments();

struct ReceiveChunk {
  std::string out;            // decoded bytes of the stdout streams in this answer
  std::string err;            // decoded bytes of the stderr streams
  bool done = false;          // the command state is Done
  std::optional<int> exit_code;
};

struct Fault {
  std::string code;           // e.g. "w:TimedOut" (subcode value when present)
  std::string reason;         // human text of the fault
  bool timed_out() const;     // the operation timed out; a Receive is simply repeated
};

// Parsers throw std::runtime_error when the text is not the expected answer.
std::string parse_shell_id(std::string_view xml);
std::string parse_command_id(std::string_view xml);
ReceiveChunk parse_receive(std::string_view xml);
// The SOAP fault of an answer, absent when it holds none (or is no XML).
std::optional<Fault> parse_fault(std::string_view xml);

}  // namespace varnmoor::wsman
