/*
 * Logs in to one host over SSH and runs commands there, each on a channel of its own. The
 * constructor works in a fixed order: libssh options, a TCP socket from connect_tcp(), the key
 * exchange, the host key check and only then the login, so no password or key is offered to a host
 * whose key was refused. A failure at any of these steps releases session and socket before the
 * exception leaves. Sessions share one lock around the known-hosts file; the other state belongs
 * to a single session.
 */
#include "discovery/ssh_session.h"

#include <libssh/libssh.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "discovery/known_hosts.h"
#include "discovery/tcp_connect.h"

namespace varnmoor {

namespace {

// Checking and recording host keys is one step for the whole process, so two
// workers scanning the same new host never interleave their writes.
std::mutex& known_hosts_mutex() {
  // Initialised on the first call, even when several threads arrive together.
  static std::mutex mutex;
  return mutex;
}

// An empty HOME counts as unset, and the account database is asked instead. With neither there is
// no known-hosts file to check against, so this throws rather than letting a session go on without
// one.
std::filesystem::path home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // Several scan workers may ask at once: the reentrant lookup keeps them apart.
  passwd entry{};
  passwd* found = nullptr;
  char buffer[4096];
  // A return of 0 only means that the lookup ran; found stays null when the user has no entry.
  // pw_dir points into buffer, so it is copied into the returned path before buffer goes out of
  // scope.
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr && found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  throw SSHError("cannot find the home folder for the SSH known-hosts file: set HOME");
}

// Gives the channel back on each way out of execute(), exceptions included. The channel has to go
// before its session is freed.
struct ChannelCloser {
  void operator()(ssh_channel channel) const {
    if (ssh_channel_is_open(channel)) ssh_channel_close(channel);
    ssh_channel_free(channel);
  }
};
using Channel = std::unique_ptr<ssh_channel_struct, ChannelCloser>;

// Lets unique_ptr release a libssh key on early returns and throws.
struct KeyFreer {
  void operator()(ssh_key key) const { ssh_key_free(key); }
};

// 64 * 1,048,576 = 67,108,864 bytes; the shift right by 20 in the message gives back 64.
constexpr std::size_t MAX_KNOWN_HOSTS_BYTES = 64u << 20;

// The known-hosts file's text; empty when there is none yet. A file beyond
// MAX_KNOWN_HOSTS_BYTES is refused rather than read into memory.
std::string read_known_hosts(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string text;
  char buffer[65536];
  // The last read usually comes up short and puts the stream in a failed state, yet its bytes
  // count: a file of 70,000 bytes gives 65,536 and then 4,464, which gcount() still reports. The
  // loop ends when a read brings nothing.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > MAX_KNOWN_HOSTS_BYTES) {
      throw SSHError("the known-hosts file " + file + " is larger than " + std::to_string(MAX_KNOWN_HOSTS_BYTES >> 20) +
                     " MiB - check it for damage");
    }
  }
  return text;
}

}  // namespace

std::filesystem::path known_hosts_path() { return home_folder() / ".ssh" / "known_hosts"; }

// Only a "~" alone or before a slash is expanded: with the home /home/scan, "~/keys/id" gives
// /home/scan/keys/id, while "~other/id" comes back unchanged.
std::string expand_home(const std::string& path) {
  if (path == "~") return home_folder().string();
  if (path.rfind("~/", 0) == 0) return (home_folder() / path.substr(2)).string();
  return path;
}

SshSession::SshSession(const ScanTarget& target, double timeout) : host_(target.host), port_(target.port) {
  peer_ = target.username + "@" + target.host + ":" + std::to_string(target.port);
  session_ = ssh_new();
  if (session_ == nullptr) throw SSHError("cannot create an SSH session (out of memory)");

  // The caller builds the message before the session is freed. That order matters, because
  // ssh_get_error() returns text that lives inside the session.
  const auto fail_and_free = [this](const std::string& message) {
    close_session();
    throw SSHError(message);
  };
  const unsigned int port = static_cast<unsigned int>(target.port);
  // libssh takes the time-out as whole seconds plus microseconds: 2.5 becomes 2 and 500,000.
  // Anything below a millisecond, zero and negative values included, is raised to 0.001 and so
  // becomes 0 and 1,000.
  const long seconds = static_cast<long>(std::floor(std::max(timeout, 0.001)));
  const long micros = static_cast<long>((std::max(timeout, 0.001) - static_cast<double>(seconds)) * 1e6);
  // Keeps libssh from reading SSH configuration files when it connects, so the target's own
  // settings are the ones used.
  const bool read_config = false;
  const std::string ssh_dir = (home_folder() / ".ssh").string();
  const std::string known_hosts = known_hosts_path().string();
  // The chain stops at the first option libssh refuses, so the error text below belongs to that
  // option.
  const bool options_ok = ssh_options_set(session_, SSH_OPTIONS_PROCESS_CONFIG, &read_config) == SSH_OK &&
                          ssh_options_set(session_, SSH_OPTIONS_HOST, target.host.c_str()) == SSH_OK &&
                          ssh_options_set(session_, SSH_OPTIONS_PORT, &port) == SSH_OK &&
                          ssh_options_set(session_, SSH_OPTIONS_USER, target.username.c_str()) == SSH_OK &&
                          ssh_options_set(session_, SSH_OPTIONS_TIMEOUT, &seconds) == SSH_OK &&
                          ssh_options_set(session_, SSH_OPTIONS_TIMEOUT_USEC, &micros) == SSH_OK &&
                          ssh_options_set(session_, SSH_OPTIONS_SSH_DIR, ssh_dir.c_str()) == SSH_OK &&
                          ssh_options_set(session_, SSH_OPTIONS_KNOWNHOSTS, known_hosts.c_str()) == SSH_OK;
  if (!options_ok) fail_and_free("invalid SSH settings for " + peer_ + ": " + ssh_get_error(session_));

  // The TCP connection, name resolution included, is ours: libssh's own
  // lookup is not bounded by the time-out. libssh uses the socket but leaves
  // closing it to us.
  try {
    socket_ = connect_tcp(target.host, target.port, deadline_in(timeout));
  } catch (const TcpConnectError& error) {
    fail_and_free(error.what());
  }
  socket_t socket = socket_;
  if (ssh_options_set(session_, SSH_OPTIONS_FD, &socket) != SSH_OK) {
    fail_and_free("invalid SSH settings for " + peer_ + ": " + ssh_get_error(session_));
  }
  // Set before ssh_connect(), because from here on libssh may close the socket itself, and
  // close_session() has to ask it whether it still holds the socket.
  handed_over_ = true;
  if (ssh_connect(session_) != SSH_OK) {
    fail_and_free("cannot connect to " + target.host + ":" + std::to_string(target.port) + ": " +
                  ssh_get_error(session_));
  }
  try {
    verify_host_key();
    authenticate(target);
  } catch (...) {
    // A constructor that throws gets no destructor call, so the session is released here before
    // the exception goes on.
    close_session();
    throw;
  }
}

SshSession::~SshSession() { close_session(); }

// Works from any stage of construction and may be called again: session_ and socket_ are reset to
// null and -1, so a second call finds nothing to do.
void SshSession::close_session() {
  bool socket_open = socket_ >= 0;
  if (session_ != nullptr) {
    // Before the hand-over libssh does not know the socket; asking it then would give no match,
    // and our open socket would stay unclosed.
    if (handed_over_) {
      // libssh closes the socket itself after some failures, and then forgets
      // it; otherwise disconnecting forgets it without closing it.
      socket_open = socket_open && ssh_get_fd(session_) == socket_;
      ssh_disconnect(session_);
    }
    ssh_free(session_);
    session_ = nullptr;
  }
  // A descriptor libssh has already closed must not be closed again: its number may by now belong
  // to a file or socket of another thread.
  if (socket_open) ::close(socket_);
  socket_ = -1;
}

// Returning means that the key is accepted; the other outcomes throw. The lock is held to the end,
// so when two sessions meet the same new host, the second waits and then finds the line the first
// one wrote.
void SshSession::verify_host_key() {
  const std::string file = known_hosts_path().string();
  const std::lock_guard lock(known_hosts_mutex());
  // Comes before the known-host test, because a revoked key must be refused even when the file
  // also lists it as known, and must not be recorded when it does not.
  refuse_revoked_key(file);
  switch (ssh_session_is_known_server(session_)) {
    case SSH_KNOWN_HOSTS_OK:
      return;
    case SSH_KNOWN_HOSTS_CHANGED:
      throw HostKeyError("host key of " + peer_ + " has CHANGED since it was recorded in " + file +
                         " - refusing to connect. If the host was rebuilt on purpose, remove its line from that "
                         "file and scan again; otherwise someone may be intercepting the connection.");
    case SSH_KNOWN_HOSTS_OTHER:
      throw HostKeyError("host " + peer_ + " now offers a key of another type than the one recorded in " + file +
                         " - refusing to connect. If the host was rebuilt on purpose, remove its line from that "
                         "file and scan again.");
    // Trust on first use: no file yet and no line for this host both lead to recording the key. If
    // that fails the session ends, since the next scan would have nothing to compare the key with.
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
      if (ssh_session_update_known_hosts(session_) != SSH_OK) {
        throw SSHError("cannot record the host key of " + peer_ + " in " + file + ": " + ssh_get_error(session_));
      }
      return;
    // A value not listed above ends here too, so an unexpected answer does not let a host through.
    case SSH_KNOWN_HOSTS_ERROR:
    default:
      throw SSHError("cannot check the host key of " + peer_ + " against " + file + ": " + ssh_get_error(session_));
  }
}

// Needs a completed ssh_connect(), as the server's key is known only after the key exchange. The
// key is turned into base64, the form known-hosts files hold, and looked up under the name that
// entry_name() gives for host and port.
void SshSession::refuse_revoked_key(const std::string& file) {
  ssh_key raw_key = nullptr;
  if (ssh_get_server_publickey(session_, &raw_key) != SSH_OK) {
    throw SSHError("cannot read the host key of " + peer_ + ": " + ssh_get_error(session_));
  }
  const std::unique_ptr<ssh_key_struct, KeyFreer> key(raw_key);
  char* raw_base64 = nullptr;
  if (ssh_pki_export_pubkey_base64(key.get(), &raw_base64) != SSH_OK) {
    throw SSHError("cannot read the host key of " + peer_ + " (unsupported key)");
  }
  // Copied so that libssh's buffer is freed before read_known_hosts(), which may throw.
  const std::string key_base64(raw_base64);
  ssh_string_free_char(raw_base64);
  const std::string text = read_known_hosts(file);
  if (known_hosts::is_revoked(text, known_hosts::entry_name(host_, port_), key_base64)) {
    throw HostKeyError("the host key of " + peer_ + " is marked @revoked in " + file +
                       " - refusing to connect. The key was withdrawn on purpose; ask the host's administrator for "
                       "its new key before scanning it again.");
  }
}

// Tries the user's own keys, the key file and the password in this order and returns at the first
// success. The user's own keys are tried only when no key file is named. Each attempt overwrites
// last_error, so the final message tells of the last one: with key file and password both refused
// it says "password not accepted".
void SshSession::authenticate(const ScanTarget& target) {
  if (target.key_file.empty() && target.password.empty() && !target.user_keys) {
    throw SSHError("no password or private key file given for " + peer_ + " - enter one of them");
  }
  std::string last_error;
  if (target.user_keys && target.key_file.empty()) {
    // With a null user name libssh takes the one set in the constructor's options.
    const int rc = ssh_userauth_publickey_auto(session_, nullptr, nullptr);
    if (rc == SSH_AUTH_SUCCESS) return;
    // Only an error leaves a text in the session; a plain refusal does not, so it is worded here.
    last_error = (rc == SSH_AUTH_ERROR) ? ssh_get_error(session_) : "no key of the SSH agent or ~/.ssh accepted";
  }
  if (!target.key_file.empty()) {
    const std::string path = expand_home(target.key_file);
    ssh_key raw_key = nullptr;
    // The password doubles as the passphrase of an encrypted key.
    const char* passphrase = target.password.empty() ? nullptr : target.password.c_str();
    // A key file that cannot be read ends the login here, without going on to the password.
    if (ssh_pki_import_privkey_file(path.c_str(), passphrase, nullptr, nullptr, &raw_key) != SSH_OK) {
      throw SSHError("cannot read the private key file " + path +
                     " - check that it exists, is readable and is an OpenSSH or PEM private key "
                     "(give its passphrase as the password)");
    }
    const std::unique_ptr<ssh_key_struct, KeyFreer> key(raw_key);
    const int rc = ssh_userauth_publickey(session_, nullptr, key.get());
    if (rc == SSH_AUTH_SUCCESS) return;
    last_error = (rc == SSH_AUTH_ERROR) ? ssh_get_error(session_) : "key " + path + " not accepted";
  }
  if (!target.password.empty()) {
    const int rc = ssh_userauth_password(session_, nullptr, target.password.c_str());
    if (rc == SSH_AUTH_SUCCESS) return;
    last_error = (rc == SSH_AUTH_ERROR) ? ssh_get_error(session_) : "password not accepted";
  }
  throw SSHError("authentication failed for " + peer_ + " (" + last_error +
                 ") - check the username, password and private key file");
}

// Starts the command, sends its input, then reads both output streams in turn until the end of
// file. Two limits guard the reading: idle_limit counts from the last byte received, give_up from
// the start of reading. On a throw the channel is closed, while the session stays open.
CommandOutput SshSession::execute(std::string_view command, double timeout, std::string_view input) {
  using Clock = std::chrono::steady_clock;
  const auto idle_limit = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
  Channel channel(ssh_channel_new(session_));
  if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK) {
    throw SSHError("cannot open a channel to " + peer_ + ": " + ssh_get_error(session_));
  }
  // The C call needs a terminating null, which a string_view does not promise.
  const std::string command_text(command);
  if (ssh_channel_request_exec(channel.get(), command_text.c_str()) != SSH_OK) {
    throw SSHError("cannot run the probe on " + peer_ + ": " + ssh_get_error(session_));
  }
  if (!input.empty()) {
    // Blocking writes, bounded by the session's time-out; a script is a few KiB.
    while (!input.empty()) {
      // A write may take fewer bytes than offered, so input moves on by what was written. An input
      // of 40,000 bytes goes out as 32,768 and 7,232 when both pieces are taken whole.
      const auto chunk = static_cast<uint32_t>(std::min<std::size_t>(input.size(), 32768));
      const int written = ssh_channel_write(channel.get(), input.data(), chunk);
      if (written <= 0) throw SSHError("cannot send the script to " + peer_ + ": " + ssh_get_error(session_));
      input.remove_prefix(static_cast<std::size_t>(written));
    }
    // Without the end of file a command that reads its standard input to the end would go on
    // waiting.
    ssh_channel_send_eof(channel.get());
  }

  CommandOutput output;
  char buffer[16384];
  auto last_data = Clock::now();
  // Fixed before the loop and not moved by arriving data, so a command that keeps printing is
  // stopped as well.
  const auto give_up = last_data + idle_limit * MAX_COMMAND_TIMEOUTS;
  while (true) {
    bool received = false;
    // Both streams are emptied on each turn. One left unread could use up the channel's window and
    // stall the command.
    for (const int is_stderr : {0, 1}) {
      int count = 0;
      while ((count = ssh_channel_read_nonblocking(channel.get(), buffer, sizeof buffer, is_stderr)) > 0) {
        std::string& stream = is_stderr ? output.err : output.out;
        stream.append(buffer, static_cast<std::size_t>(count));
        if (stream.size() > MAX_COMMAND_OUTPUT) {
          throw SSHError("the probe on " + peer_ + " printed more than " + std::to_string(MAX_COMMAND_OUTPUT >> 20) +
                         " MiB - that is no probe answer; check what the login shell runs");
        }
        received = true;
      }
      // A count of 0 or an end of file also ends the inner loop and is no error; the tests below
      // decide whether the command has finished.
      if (count == SSH_ERROR) throw SSHError("reading from " + peer_ + " failed: " + ssh_get_error(session_));
    }
    // Stands after the reads: tested first, it could end the loop with output still unread.
    if (ssh_channel_is_eof(channel.get()) || ssh_channel_is_closed(channel.get())) break;
    if (Clock::now() > give_up) {
      throw SSHError("the probe on " + peer_ + " still runs after " +
                     std::to_string(static_cast<int>(timeout * MAX_COMMAND_TIMEOUTS)) + " s - check the host");
    }
    if (received) {
      last_data = Clock::now();
      continue;
    }
    // With a time-out of 30, more than 30 s of silence ends the command here, while a line every
    // 20 s keeps it going until give_up.
    if (Clock::now() - last_data > idle_limit) {
      throw SSHError("the probe on " + peer_ + " sent nothing for " + std::to_string(static_cast<int>(timeout)) +
                     " s - raise the timeout or check the host");
    }
    // Wakes on standard output or end of file; standard error is picked up on the next turn.
    if (ssh_channel_poll_timeout(channel.get(), 100, 0) == SSH_ERROR) {
      throw SSHError("reading from " + peer_ + " failed: " + ssh_get_error(session_));
    }
  }
  ssh_channel_send_eof(channel.get());
  // Comes back as -1 when the host sent no exit status.
  output.exit_status = ssh_channel_get_exit_status(channel.get());
  return output;
}

}  // namespace varnmoor
