/*
 * Runs a scripted HTTP server in one background thread that serves connections one after another:
 * serve() accepts, serve_connection() answers up to that connection's count, and read_request()
 * cuts whole requests out of the byte stream. Heads and counters are written under mutex_ and read
 * through the accessors while the thread runs. A wake pipe, polled beside the socket in use, stops
 * it.
 */
#include "support/keep_alive_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace varnmoor::testing {

namespace {

constexpr int WAIT_MS = 30000;
constexpr std::size_t MAX_REQUEST_BYTES = 1 << 20;

// Waits until `fd` is readable; false on stop, time-out or error.
bool readable(int fd, int wake) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
  // A closed wake pipe wins over waiting data. POLLHUP counts as readable so that the following
  // recv reports the end of the stream.
  return ::poll(fds, 2, WAIT_MS) > 0 && (fds[1].revents == 0) && (fds[0].revents & (POLLIN | POLLHUP)) != 0;
}

// The head must end with the CRLF of its last header, which bounds the number. The searched text
// is 17 characters long, and the second find starts at + 2 to pass its leading CRLF.
// "Content-Length: 5" thus leaves " 5", read as 5; without the header the length is 0.
std::size_t content_length(const std::string& head) {
  std::string lower = head;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::stoul(lower.substr(at + 17, lower.find("\r\n", at + 2) - at - 17));
}

// True once the write end of the wake pipe is closed.
bool stopping(int wake) {
  // A time-out of 0 makes this a look at the pipe without waiting.
  pollfd fd{wake, POLLIN, 0};
  return ::poll(&fd, 1, 0) > 0;
}

}  // namespace

std::string kept_alive_reply(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         body;
}

std::string echoing_error_reply(const std::string& head) {
  std::string quoted;
  for (const char c : head) {
    // Escaping '<' and '&' keeps the quoted head from being read as markup, so the error stays
    // well-formed XML.
    if (c == '<') quoted += "&lt;";
    else if (c == '&') quoted += "&amp;";
    else quoted += c;
  }
  const std::string body = "<ErrorResponse><Error><Code>AccessDenied</Code><Message>Request refused: " + quoted +
                           "</Message></Error></ErrorResponse>";
  return "HTTP/1.1 403 Forbidden\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The fixed text moves into a function that ignores the head, so both constructors answer through
// reply_.
KeepAliveServer::KeepAliveServer(std::vector<int> answered, std::string reply)
    : KeepAliveServer(std::move(answered), Reply([reply = std::move(reply)](const std::string&) { return reply; })) {}

KeepAliveServer::KeepAliveServer(std::vector<int> answered, Reply reply)
    : answered_(std::move(answered)), reply_(std::move(reply)) {
  if (::pipe(wake_) != 0) throw std::runtime_error("pipe failed");
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(listener_, 8) != 0) {
    throw std::runtime_error("cannot listen on a loopback socket");
  }
  // Set before the thread starts, so port() is valid and constant once the constructor returns.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

KeepAliveServer::~KeepAliveServer() {
  ::close(wake_[1]);
  // The thread polls the listener and the pipe's read end, so both stay open until it has ended.
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
}

std::vector<std::string> KeepAliveServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int KeepAliveServer::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

int KeepAliveServer::closed_by_client() const {
  std::lock_guard lock(mutex_);
  return closed_by_client_;
}

void KeepAliveServer::serve() {
  for (std::size_t index = 0;; ++index) {
    if (!readable(listener_, wake_[0])) return;
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    {
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    // With answered {2, 0}, the first connection answers two requests and closes on the third, the
    // second closes on its first, and later ones get -1, which means no limit.
    const int answers = index < answered_.size() ? answered_[index] : -1;
    const bool go_on = serve_connection(connection, answers);
    ::close(connection);
    if (!go_on) return;
  }
}

bool KeepAliveServer::serve_connection(int connection, int answers) {
  std::string pending;
  std::string head;
  for (int served = 0;; ++served) {
    // A client that closes or stays silent too long ends just this connection; a stop ends the
    // server.
    if (!read_request(connection, pending, head)) return !stopping(wake_[0]);
    // Checked after the read, so the unanswered request still appears in requests().
    if (answers >= 0 && served == answers) return true;  // read, and closed unanswered
    const std::string reply = reply_(head);
    ::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
  }
}

// pending carries bytes from one call to the next, since one recv may bring part of a request or
// several. The buffer is therefore searched before the socket is read again.
bool KeepAliveServer::read_request(int connection, std::string& pending, std::string& head) {
  char buffer[4096];
  while (true) {
    if (const auto end = pending.find("\r\n\r\n"); end != std::string::npos) {
      // The head passed on keeps its last CRLF, as content_length() needs. With the empty line
      // found at 40 and a body of 5, the request takes 40 + 4 + 5 = 49 bytes.
      const std::size_t total = end + 4 + content_length(pending.substr(0, end + 2));
      if (pending.size() >= total) {
        head = pending.substr(0, end);
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
        pending.erase(0, total);
        return true;
      }
    }
    if (pending.size() > MAX_REQUEST_BYTES || !readable(connection, wake_[0])) return false;
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    // 0 means the client closed its side; a negative result is an error and is not counted.
    if (n == 0) {
      std::lock_guard lock(mutex_);
      ++closed_by_client_;
    }
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace varnmoor::testing
