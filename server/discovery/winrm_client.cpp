/*
 * Runs a PowerShell script on a Windows host by posting WS-Management messages with libcurl. run()
 * opens a shell, starts the command, sends its input, asks for output until the command is done
 * and deletes the shell. Each message passes through post(), which judges the answer, send(),
 * which sees to the login, and exchange(), which makes one HTTP request. They share one curl
 * handle, because an NTLM login holds for the connection it was made on.
 */
#include "discovery/winrm_client.h"

#include <curl/curl.h>
#include <openssl/rand.h>

#include <array>
#include <chrono>
#include <cmath>

#include "discovery/base64.h"
#include "discovery/ntlm.h"
#include "discovery/tcp_connect.h"
#include "discovery/wsman_messages.h"
#include "util/peer_text.h"
#include "util/text.h"

namespace varnmoor {

namespace {

// Without message encryption a default Windows host refuses us over HTTP; say how to get on.
constexpr std::string_view HTTP_HINT =
    " - a Windows host at its default settings refuses unencrypted traffic over HTTP: "
    "use HTTPS on port 5986 (enable the host's WinRM HTTPS listener)";

// Consecutive receive rounds that may time out on the server before we give up.
constexpr int MAX_IDLE_RECEIVES = 3;

// The static runs the global set-up once for the process, even when several workers start
// together. A failure is remembered, so later clients throw as well.
void init_curl_once() {
  static const bool done = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!done) throw WinRMError("cannot initialise libcurl for WinRM");
}

// Collects an answer; an answer past MAX_COMMAND_OUTPUT stops the transfer.
std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  // Returning fewer bytes than were offered makes libcurl stop with CURLE_WRITE_ERROR, which
  // exchange() reports as an answer that is too large.
  if (body->size() + size * count > MAX_COMMAND_OUTPUT) return 0;
  body->append(data, size * count);
  return size * count;
}

// The NTLM token of a "WWW-Authenticate: NTLM <token>" header line; empty for other lines.
std::size_t collect_ntlm_token(char* data, std::size_t size, std::size_t count, void* user) {
  const std::string_view line(data, size * count);
  constexpr std::string_view NTLM_CHALLENGE_PREFIX = "www-authenticate: ntlm ";
  // A bare offer, "WWW-Authenticate: NTLM" with no token, lacks the blank that ends the prefix, so
  // the string stays empty and send() sees no challenge.
  if (line.size() > NTLM_CHALLENGE_PREFIX.size()) {
    if (ascii_lower(line.substr(0, NTLM_CHALLENGE_PREFIX.size())) == NTLM_CHALLENGE_PREFIX) {
      *static_cast<std::string*>(user) = std::string(trim_end(line.substr(NTLM_CHALLENGE_PREFIX.size()), "\r\n "));
    }
  }
  // Any other count would make libcurl abort the transfer, so lines of no interest are reported as
  // taken too.
  return size * count;
}

}  // namespace

// A backslash marks a domain login, which uses NTLM even over HTTPS. Without one, HTTPS gives
// Basic and HTTP gives NTLM, so Basic does not send the password over an unencrypted connection.
WinRMAuth winrm_auth_for(bool https, const std::string& username) {
  if (username.find('\\') != std::string::npos) return WinRMAuth::NTLM;
  return https ? WinRMAuth::BASIC : WinRMAuth::NTLM;
}

// Owns the handle together with the address list and the error buffer, to which libcurl only keeps
// pointers. The destructor therefore cleans up the handle before the list.
struct WinRMClient::Curl {
  CURL* handle = nullptr;
  curl_slist* resolved = nullptr;  // the endpoint's addresses, looked up by us
  char error[CURL_ERROR_SIZE] = {};
  ~Curl() {
    if (handle != nullptr) curl_easy_cleanup(handle);
    curl_slist_free_all(resolved);
  }
};

namespace {

// Host and port of an endpoint URL; false when libcurl cannot read it.
bool host_and_port(const std::string& endpoint, std::string& host, std::string& port) {
  CURLU* url = curl_url();
  if (url == nullptr) return false;
  char* host_part = nullptr;
  char* port_part = nullptr;
  // CURLU_DEFAULT_PORT fills in the scheme's port when the URL names none: 443 for https, 80 for
  // http.
  const bool ok = curl_url_set(url, CURLUPART_URL, endpoint.c_str(), 0) == CURLUE_OK &&
                  curl_url_get(url, CURLUPART_HOST, &host_part, 0) == CURLUE_OK &&
                  curl_url_get(url, CURLUPART_PORT, &port_part, CURLU_DEFAULT_PORT) == CURLUE_OK;
  if (ok) {
    host = host_part;
    port = port_part;
  }
  // Reached on failure too, when a part may still be null; curl_free() accepts that.
  curl_free(host_part);
  curl_free(port_part);
  curl_url_cleanup(url);
  return ok;
}

}  // namespace

// Pins the addresses to the handle, so a later reconnect needs no new lookup either.
void WinRMClient::resolve_endpoint() {
  // libcurl's resolver waits for a lookup that outlives the time-out before it
  // returns, so the name is looked up here, bounded, and handed over.
  std::string host, port;
  // A URL that libcurl cannot read is left for the first request to report, and a bracketed IPv6
  // address needs no lookup.
  if (!host_and_port(options_.endpoint, host, port) || host.empty() || host.front() == '[') return;
  std::vector<TcpAddress> addresses;
  try {
    addresses = resolve_tcp(host, std::stoi(port), deadline_in(options_.read_timeout_s));
  } catch (const TcpConnectError& error) {
    throw WinRMError("cannot reach " + options_.endpoint + ": " + error.what());
  }
  // For host "win1", port 5986 and two addresses the entry reads "win1:5986:first,second". An IPv6
  // address is put in brackets, as its own colons would otherwise be mixed up with the separators.
  std::string entry = host + ":" + port + ":";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const std::string& text = addresses[i].text;
    entry += (i == 0 ? "" : ",") + (text.find(':') != std::string::npos ? "[" + text + "]" : text);
  }
  curl_->resolved = curl_slist_append(nullptr, entry.c_str());
  if (curl_->resolved == nullptr) throw WinRMError("out of memory resolving " + options_.endpoint);
  curl_easy_setopt(curl_->handle, CURLOPT_RESOLVE, curl_->resolved);
}

// The answer to one HTTP exchange.
struct WinRMClient::Response {
  long status = 0;
  std::string body;
  std::string ntlm_token;  // base64 of the server's NTLM challenge, when it sent one
};

WinRMClient::WinRMClient(WinRMOptions options) : options_(std::move(options)), curl_(std::make_unique<Curl>()) {
  // libcurl's global state has to be ready before the handle is made.
  init_curl_once();
  https_ = options_.endpoint.rfind("https://", 0) == 0;
  curl_->handle = curl_easy_init();
  if (curl_->handle == nullptr) throw WinRMError("cannot create a libcurl handle for WinRM");
  CURL* h = curl_->handle;
  ntlm_ = winrm_auth_for(https_, options_.username) == WinRMAuth::NTLM;
  // Rounded up, because libcurl takes 0 as no time-out at all: 0.0004 s becomes 1 ms.
  const auto timeout_ms = static_cast<long>(std::ceil(options_.read_timeout_s * 1000.0));
  curl_easy_setopt(h, CURLOPT_URL, options_.endpoint.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_USERAGENT, "Varnmoor discovery");
  if (!ntlm_) {
    // Basic, over verified HTTPS only (winrm_auth_for); NTLM is spoken by login() below.
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(h, CURLOPT_USERNAME, options_.username.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, options_.password.c_str());
  }
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, timeout_ms);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
  // Keeps libcurl from using signals for its time-outs, which act on the whole process and not on
  // one scan thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  // The certificate must come from a known authority, and the value 2 below demands that it names
  // the host. ca_file, when given, is the bundle to check against.
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options_.ca_file.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_file.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, collect_ntlm_token);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, curl_->error);
  // Comes last because it sets an option on the finished handle. If it throws, curl_ is already a
  // complete member and still frees the handle.
  resolve_endpoint();
}

// Defined here, where Curl is a complete type; the unique_ptr could not delete it without its
// definition.
WinRMClient::~WinRMClient() = default;

// Makes one POST on the shared handle. libcurl does not copy the body, the header list or the two
// strings it writes to, so they have to live until curl_easy_perform() returns.
WinRMClient::Response WinRMClient::exchange(const std::string& body, const std::string& authorization) {
  Response response;
  CURL* h = curl_->handle;
  // Cleared first, or a text left by an earlier exchange could be given as the reason for this
  // failure.
  curl_->error[0] = '\0';
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/soap+xml;charset=UTF-8");
  if (headers != nullptr && !authorization.empty()) {
    curl_slist* grown = curl_slist_append(headers, ("Authorization: " + authorization).c_str());
    // A failed append returns null and leaves the old list as it was, so that list is freed here.
    if (grown == nullptr) curl_slist_free_all(headers);
    headers = grown;
  }
  if (headers == nullptr) throw WinRMError("out of memory building a WinRM request");
  const std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.c_str());
  // The explicit size makes the empty body of the first NTLM step go out with length 0.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &response.ntlm_token);
  const CURLcode code = curl_easy_perform(h);
  // The handle outlives header_list, so it must let go of the list before the list is freed.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
  if (code == CURLE_WRITE_ERROR) {
    throw WinRMError(options_.endpoint + " sent an answer of more than " + std::to_string(MAX_COMMAND_OUTPUT >> 20) +
                     " MiB - that is no WinRM answer");
  }
  if (code == CURLE_OPERATION_TIMEDOUT) {
    throw WinRMError("no answer from " + options_.endpoint + " within " +
                     std::to_string(static_cast<int>(options_.read_timeout_s)) + " s - check the host and the timeout");
  }
  if (code != CURLE_OK) {
    const std::string reason = curl_->error[0] != '\0' ? curl_->error : curl_easy_strerror(code);
    throw WinRMError("cannot reach " + options_.endpoint + ": " + reason);
  }
  // An HTTP status such as 401 or 500 is no libcurl error; it is returned for send() and post() to
  // judge.
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
  return response;
}

// Basic requests go straight out. With NTLM, a connection that is logged in carries the request
// without an Authorization header; a 401 then means that the login no longer holds, and the same
// body is sent again after a new one.
WinRMClient::Response WinRMClient::send(const std::string& body) {
  if (!ntlm_) return exchange(body, {});
  if (ntlm_connection_) {
    Response answer = exchange(body, {});
    if (answer.status != 401) return answer;
    ntlm_connection_ = false;  // a new connection (the host closed the old one): log in again
  }
  // NTLM logs in the connection: negotiate, challenge, then the request itself
  // with the authenticate message, all on one kept-alive connection.
  Response challenge = exchange({}, "NTLM " + discovery_base64::encode(ntlm::negotiate_message()));
  // With no token there is nothing to answer, so this response goes back as it is, and post()
  // turns a plain 401 into its message about a refused login.
  if (challenge.status != 401 || challenge.ntlm_token.empty()) return challenge;
  ntlm::Challenge parsed;
  try {
    parsed = ntlm::parse_challenge(discovery_base64::decode(challenge.ntlm_token));
  } catch (const std::runtime_error& error) {
    throw WinRMError("NTLM login to " + options_.endpoint + " failed: " + error.what());
  }
  // Drawn anew for each login, as it goes into the authenticate message and must not be
  // predictable.
  std::array<unsigned char, 8> client_challenge{};
  if (RAND_bytes(client_challenge.data(), static_cast<int>(client_challenge.size())) != 1) {
    throw WinRMError("no secure random bytes for the NTLM login (OpenSSL's generator failed)");
  }
  const std::string authenticate = ntlm::authenticate_message(
      parsed, ntlm::login_for(options_.username, options_.password), client_challenge, ntlm::filetime_now());
  Response answer = exchange(body, "NTLM " + discovery_base64::encode(authenticate));
  // Any status but 401 counts as logged in, even a fault about the request itself, so the next
  // request skips the handshake.
  ntlm_connection_ = answer.status != 401;
  return answer;
}

// Returns the body for HTTP 200 and also for a fault that reports a time-out; the rest throws. A
// caller for whom a time-out is possible has to look for that fault itself, as run() does.
std::string WinRMClient::post(const std::string& body) {
  Response response = send(body);
  if (response.status == 200) return response.body;

  const std::string hint = https_ ? "" : std::string(HTTP_HINT);
  if (response.status == 401) {
    throw WinRMError("WinRM login refused by " + options_.endpoint + " for " + options_.username +
                     " (HTTP 401) - check the username and password" + hint);
  }
  if (const auto fault = wsman::parse_fault(response.body)) {
    if (fault->timed_out()) return response.body;  // the caller decides whether to ask again
    // The reason is the host's own text, so it passes through quote_peer_text() before it enters
    // the message.
    throw WinRMError("WinRM fault from " + options_.endpoint + ": " + quote_peer_text(fault->reason) + hint);
  }
  throw WinRMError("WinRM answered HTTP " + std::to_string(response.status) + " from " + options_.endpoint + hint);
}

CommandOutput WinRMClient::run_powershell(std::string_view script) {
  return run(wsman::powershell_arguments(script), {});
}

// The script travels as standard input and not inside the arguments, so it stays off the host's
// command line.
CommandOutput WinRMClient::run_powershell_from_input(std::string_view script) {
  return run(wsman::powershell_stdin_arguments(), script);
}

CommandOutput WinRMClient::run(const std::string& arguments, std::string_view input) {
  const wsman::Envelope env{options_.endpoint, options_.operation_timeout_s};
  // Gives a parser's error the type WinRMError and adds the endpoint, which the parser does not
  // know.
  const auto parse = [this](auto parser, const std::string& body) {
    try {
      return parser(body);
    } catch (const std::runtime_error& error) {
      throw WinRMError(std::string(error.what()) + " (" + options_.endpoint + ")");
    }
  };
  // Stands outside the try block: until the shell's id is known there is nothing to delete.
  const std::string shell_id = parse(wsman::parse_shell_id, post(wsman::create_shell(env)));
  CommandOutput output;
  try {
    const std::string command_id = parse(
        wsman::parse_command_id, post(wsman::run_command(env, shell_id, "powershell", arguments)));
    if (!input.empty()) post(wsman::send_input(env, shell_id, command_id, input));
    int idle_rounds = 0;
    // Bounds the whole command, however steadily it prints; idle_rounds only bounds its silence.
    const auto give_up = std::chrono::steady_clock::now() +
                         std::chrono::seconds(static_cast<long>(options_.operation_timeout_s) * MAX_COMMAND_TIMEOUTS);
    while (true) {
      if (std::chrono::steady_clock::now() > give_up) {
        throw WinRMError("the probe on " + options_.endpoint + " still runs after " +
                         std::to_string(options_.operation_timeout_s * MAX_COMMAND_TIMEOUTS) + " s - check the host");
      }
      const std::string body = post(wsman::receive_output(env, shell_id, command_id));
      // A timed-out fault means that no output came within the operation time-out. The command may
      // still be running, so the receive is repeated.
      if (const auto fault = wsman::parse_fault(body); fault && fault->timed_out()) {
        // Three timed-out rounds in a row are let pass and the fourth throws; a round with an
        // answer starts the count again.
        if (++idle_rounds > MAX_IDLE_RECEIVES) {
          throw WinRMError("the probe on " + options_.endpoint + " did not finish in time - raise the timeout");
        }
        continue;
      }
      idle_rounds = 0;
      const auto chunk = parse(wsman::parse_receive, body);
      output.out += chunk.out;
      output.err += chunk.err;
      // append_body() limits a single answer; this limits the sum over the rounds, for each stream
      // by itself.
      if (output.out.size() > MAX_COMMAND_OUTPUT || output.err.size() > MAX_COMMAND_OUTPUT) {
        throw WinRMError("the probe on " + options_.endpoint + " printed more than " +
                         std::to_string(MAX_COMMAND_OUTPUT >> 20) + " MiB - that is no probe answer");
      }
      if (chunk.done) {
        // A finished command that reports no exit code counts as successful.
        output.exit_status = chunk.exit_code.value_or(0);
        break;
      }
    }
    try {
      post(wsman::terminate_command(env, shell_id, command_id));
    } catch (const WinRMError&) {
      // The command has ended; a refused clean-up signal changes nothing.
    }
  } catch (...) {
    // Tries to remove the shell before the first exception goes on. A WinRMError from the clean-up
    // is dropped, so it does not hide the cause.
    try {
      post(wsman::delete_shell(env, shell_id));
    } catch (const WinRMError&) {
    }
    throw;
  }
  // Kept outside the try block above, so a failed deletion is not followed by a second attempt in
  // its handler.
  try {
    post(wsman::delete_shell(env, shell_id));
  } catch (const WinRMError&) {
    // The output is complete; an undeleted shell expires on the host by itself.
  }
  return output;
}

}  // namespace varnmoor
