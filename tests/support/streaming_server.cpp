/*
 * Streams a filler body to one loopback client from a background thread. The constructor binds and
 * listens before starting serve(), which waits for a client, reads its request head, then sends
 * the fixed head and the timed pieces. Both the wait for a client and the pauses between pieces
 * also watch the wake pipe, so destruction can interrupt them.
 */
#include "support/streaming_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace varnmoor::testing {

StreamingServer::StreamingServer(std::string head, std::size_t piece, std::chrono::milliseconds interval,
                                 std::size_t total)
    : head_(std::move(head)), piece_(std::max<std::size_t>(piece, 1)), interval_(interval), total_(total) {
  if (::pipe(wake_) != 0) throw std::runtime_error("pipe failed");
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(listener_, 1) != 0) {
    throw std::runtime_error("cannot listen on a loopback socket");
  }
  port_ = ntohs(address.sin_port);
  // Started last, so the thread sees every field set and a throw above leaves no running thread
  // behind.
  thread_ = std::thread([this] { serve(); });
}

StreamingServer::~StreamingServer() {
  ::close(wake_[1]);
  // Closing the write end has already signalled serve(), so the join comes before closing the
  // descriptors it still uses.
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
}

void StreamingServer::serve() {
  pollfd waiting[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  if (::poll(waiting, 2, 30000) <= 0 || waiting[1].revents != 0) return;
  const int connection = ::accept(listener_, nullptr, nullptr);
  if (connection < 0) return;
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  // A short or failed send counts as the client having gone; MSG_NOSIGNAL turns a broken
  // connection into an error instead of a fatal SIGPIPE.
  bool open = ::send(connection, head_.data(), head_.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head_.size());
  const std::string piece(piece_, 'x');
  // With a total of 10 and pieces of 4 this sends 4, 4 and 2; sent ends at 12, which still stops
  // the loop.
  for (std::size_t sent = 0; open && sent < total_; sent += piece_) {
    pollfd wake{wake_[0], POLLIN, 0};
    // The poll doubles as the interval timer: a time-out (0) means send the next piece, the first
    // one included.
    if (::poll(&wake, 1, static_cast<int>(interval_.count())) != 0) break;  // stopping
    const std::size_t size = std::min(piece_, total_ - sent);
    open = ::send(connection, piece.data(), size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
  }
  ::close(connection);
}

}  // namespace varnmoor::testing
