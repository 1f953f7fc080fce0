#include "discovery/wsman_messages.h"

#include <pugixml.hpp>
#include <stdexcept>

#include "discovery/base64.h"
#include "util/random.h"
#include "util/xml_escape.h"

namespace varnmoor::wsman {

namespace {

constexpr std::string_view SHELL_URI = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/cmd";
constexpr std::string_view ACTION_CREATE = "http://schemas.xmlsoap.org/ws/2004/09/transfer/Create";
constexpr std::string_view ACTION_DELETE = "http://schemas.xmlsoap.org/ws/2004/09/transfer/Delete";
constexpr std::string_view ACTION_COMMAND = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/Command";
constexpr std::string_view ACTION_RECEIVE = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/Receive";
constexpr std::string_view ACTION_SEND = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/Send";
constexpr std::string_view ACTION_SIGNAL = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/Signal";
constexpr std::string_view SIGNAL_TERMINATE =
    "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/signal/terminate";

std::string message_id() {
  // Sets dashes into 32 hex digits as 8-4-4-4-12: 0123456789abcdef0123456789abcdef becomes
  // uuid:01234567-89ab-cdef-0123-456789abcdef.
  const std::string hex = uuid4_hex();
  return "uuid:" + hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
         "-" + hex.substr(20);
}

std::string envelope(const Envelope& env, std::string_view action, const std::string& shell_id,
                     const std::string& options, const std::string& body) {
  std::string xml =
      R"(<?xml version="1.0" encoding="utf-8"?>)"
      R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope")"
      R"( xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing")"
      R"( xmlns:w="http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd")"
      R"( xmlns:p="http://schemas.microsoft.com/wbem/wsman/1/wsman.xsd")"
      R"( xmlns:rsp="http://schemas.microsoft.com/wbem/wsman/1/windows/shell"><s:Header>)";
  xml += "<a:To>" + xml_escape(env.endpoint) + "</a:To>";
  xml += R"(<a:ReplyTo><a:Address s:mustUnderstand="true">)"
         "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:Address></a:ReplyTo>";
  xml += R"(<w:MaxEnvelopeSize s:mustUnderstand="true">153600</w:MaxEnvelopeSize>)";
  xml += "<a:MessageID>" + message_id() + "</a:MessageID>";
  xml += R"(<w:Locale xml:lang="en-US" s:mustUnderstand="false"/>)";
  xml += R"(<p:DataLocale xml:lang="en-US" s:mustUnderstand="false"/>)";
  xml += "<w:OperationTimeout>PT" + std::to_string(env.operation_timeout_s) + "S</w:OperationTimeout>";
  xml += R"(<w:ResourceURI s:mustUnderstand="true">)" + std::string(SHELL_URI) + "</w:ResourceURI>";
  xml += R"(<a:Action s:mustUnderstand="true">)" + std::string(action) + "</a:Action>";
  if (!shell_id.empty()) {
    xml += R"(<w:SelectorSet><w:Selector Name="ShellId">)" + xml_escape(shell_id) + "</w:Selector></w:SelectorSet>";
  }
  if (!options.empty()) xml += "<w:OptionSet>" + options + "</w:OptionSet>";
  xml += "</s:Header><s:Body>" + body + "</s:Body></s:Envelope>";
  return xml;
}

std::string local_name(const char* name) {
  // Prefixes are the server's choice and pugixml does not resolve namespaces, so "rsp:Shell" and
  // "x:Shell" both become "Shell".
  const std::string_view full(name);
  const auto colon = full.find(':');
  return std::string(colon == std::string_view::npos ? full : full.substr(colon + 1));
}

pugi::xml_node find_local(pugi::xml_node node, std::string_view name) {
  // Finds the first match among the descendants in document order, not the node itself. Without a
  // match, or on a null node, the result is a null node whose text is empty, so lookups can be
  // chained.
  return node.find_node([name](pugi::xml_node n) { return n.type() == pugi::node_element && local_name(n.name()) == name; });
}

pugi::xml_document load(std::string_view xml) {
  pugi::xml_document doc;
  if (!doc.load_buffer(xml.data(), xml.size())) throw std::runtime_error("the WinRM answer is not XML");
  return doc;
}

}  // namespace

std::string create_shell(const Envelope& env) {
  return envelope(env, ACTION_CREATE, {},
                  R"(<w:Option Name="WINRS_NOPROFILE">FALSE</w:Option><w:Option Name="WINRS_CODEPAGE">65001</w:Option>)",
                  "<rsp:Shell><rsp:InputStreams>stdin</rsp:InputStreams>"
                  "<rsp:OutputStreams>stdout stderr</rsp:OutputStreams></rsp:Shell>");
}

std::string run_command(const Envelope& env, const std::string& shell_id, const std::string& executable,
                        const std::string& arguments) {
  return envelope(env, ACTION_COMMAND, shell_id,
                  R"(<w:Option Name="WINRS_CONSOLEMODE_STDIN">TRUE</w:Option>)"
                  R"(<w:Option Name="WINRS_SKIP_CMD_SHELL">FALSE</w:Option>)",
                  "<rsp:CommandLine><rsp:Command>" + xml_escape(executable) + "</rsp:Command><rsp:Arguments>" +
                      xml_escape(arguments) + "</rsp:Arguments></rsp:CommandLine>");
}

std::string send_input(const Envelope& env, const std::string& shell_id, const std::string& command_id,
                       std::string_view bytes) {
  return envelope(env, ACTION_SEND, shell_id, {},
                  R"(<rsp:Send><rsp:Stream Name="stdin" CommandId=")" + xml_escape(command_id) + R"(" End="true">)" +
                      discovery_base64::encode(bytes) + "</rsp:Stream></rsp:Send>");
}

std::string receive_output(const Envelope& env, const std::string& shell_id, const std::string& command_id) {
  return envelope(env, ACTION_RECEIVE, shell_id, R"(<w:Option Name="WSMAN_CMDSHELL_OPTION_KEEPALIVE">TRUE</w:Option>)",
                  R"(<rsp:Receive><rsp:DesiredStream CommandId=")" + xml_escape(command_id) +
                      R"(">stdout stderr</rsp:DesiredStream></rsp:Receive>)");
}

std::string terminate_command(const Envelope& env, const std::string& shell_id, const std::string& command_id) {
  return envelope(env, ACTION_SIGNAL, shell_id, {},
                  R"(<rsp:Signal CommandId=")" + xml_escape(command_id) + R"("><rsp:Code>)" +
                      std::string(SIGNAL_TERMINATE) + "</rsp:Code></rsp:Signal>");
}

std::string delete_shell(const Envelope& env, const std::string& shell_id) {
  return envelope(env, ACTION_DELETE, shell_id, {}, {});
}

std::string powershell_arguments(std::string_view script) {
  // -EncodedCommand expects base64 of UTF-16LE, so each byte is followed by a zero: "Hi" becomes
  // 48 00 69 00 and then SABpAA==. Base64 also spares the script any quoting on the command line.
  std::string utf16;
  utf16.reserve(script.size() * 2);
  // The probe scripts are ASCII; other bytes are widened as Latin-1.
  for (char c : script) {
    utf16 += c;
    utf16 += '\0';
  }
  return "-NoProfile -NonInteractive -EncodedCommand " + discovery_base64::encode(utf16);
}

std::string powershell_stdin_arguments() {
  return powershell_arguments("$varnmoorScript = [Console]::In.ReadToEnd(); & ([ScriptBlock]::Create($varnmoorScript))");
}

// A substring test, because the code carries a prefix chosen by the server, as in "w:TimedOut".
bool Fault::timed_out() const { return code.find("TimedOut") != std::string::npos; }

std::string parse_shell_id(std::string_view xml) {
  const auto doc = load(xml);
  const auto selector = doc.find_node([](pugi::xml_node n) {
    return local_name(n.name()) == "Selector" && std::string_view(n.attribute("Name").value()) == "ShellId";
  });
  // The id is taken from the ShellId selector if there is one, otherwise from an element of that
  // name.
  std::string id = selector ? selector.text().get() : find_local(doc, "ShellId").text().get();
  if (id.empty()) throw std::runtime_error("the WinRM answer to creating a shell holds no shell id");
  return id;
}

std::string parse_command_id(std::string_view xml) {
  const auto doc = load(xml);
  std::string id = find_local(doc, "CommandId").text().get();
  if (id.empty()) throw std::runtime_error("the WinRM answer to running the probe holds no command id");
  return id;
}

ReceiveChunk parse_receive(std::string_view xml) {
  const auto doc = load(xml);
  const auto response = find_local(doc, "ReceiveResponse");
  if (!response) throw std::runtime_error("the WinRM answer to receiving output is not a ReceiveResponse");
  ReceiveChunk chunk;
  // One answer may hold several Stream elements, even of the same name. They are decoded one by
  // one, since each is base64 of its own, and joined in document order.
  for (const auto node : response.children()) {
    const std::string name = local_name(node.name());
    if (name == "Stream") {
      const std::string_view stream = node.attribute("Name").value();
      std::string bytes;
      try {
        bytes = discovery_base64::decode(node.text().get());
      } catch (const std::runtime_error&) {
        throw std::runtime_error("the WinRM answer holds a damaged output stream");
      }
      (stream == "stderr" ? chunk.err : chunk.out) += bytes;
    } else if (name == "CommandState") {
      const std::string_view state = node.attribute("State").value();
      // The state is a URI, and only its ending tells a finished command from a running one. The
      // length test keeps the subtraction from wrapping on a short or absent value.
      chunk.done = state.size() >= 4 && state.substr(state.size() - 4) == "Done";
      if (const auto code = find_local(node, "ExitCode")) chunk.exit_code = code.text().as_int();
    }
  }
  return chunk;
}

std::optional<Fault> parse_fault(std::string_view xml) {
  pugi::xml_document doc;
  // Unlike load(), text that is not XML simply means no fault here, which lets post() report the
  // HTTP status instead.
  if (!doc.load_buffer(xml.data(), xml.size())) return std::nullopt;
  const auto fault = find_local(doc, "Fault");
  if (!fault) return std::nullopt;
  Fault result;
  const auto code = find_local(fault, "Code");
  // The Subcode is the more specific one: with Value s:Receiver and Subcode Value w:TimedOut the
  // result is w:TimedOut, which timed_out() looks for.
  const auto subcode = find_local(code, "Subcode");
  result.code = find_local(subcode ? subcode : code, "Value").text().get();
  std::string reason = find_local(fault, "Text").text().get();
  const auto message = find_local(fault, "Message");
  // A Message with text of its own replaces the general Text; the text directly inside WSManFault
  // is used only when both gave nothing.
  if (message && message.text()) reason = message.text().get();
  if (const auto wsman_fault = find_local(fault, "WSManFault"); wsman_fault && reason.empty()) {
    reason = wsman_fault.child_value();
  }
  // Falls back to the code, so the error shown is empty only when the fault holds neither.
  result.reason = reason.empty() ? result.code : reason;
  return result;
}

}  // namespace varnmoor::wsman
