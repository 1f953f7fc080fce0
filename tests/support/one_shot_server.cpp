/*
 * Serves one loopback connection from a background thread. The constructor is already listening
 * when it starts the thread, so a client can connect as soon as it returns. The thread fills
 * received_ without a lock; received() joins it before reading the string.
 */
#include "support/one_shot_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace varnmoor::testing {

namespace {

// The port stays zero from the initialiser, so the kernel picks a free one and getsockname reads
// it back.
int bound_socket(int* port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot bind a loopback socket");
  }
  *port = ntohs(address.sin_port);
  return fd;
}

}  // namespace

OneShotServer::OneShotServer(std::string reply, bool silent) : reply_(std::move(reply)), silent_(silent) {
  if (::pipe(wake_) != 0) throw std::runtime_error("pipe failed");
  listener_ = bound_socket(&port_);
  ::listen(listener_, 1);
  thread_ = std::thread([this] {
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, 30000) <= 0) return;
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    char buffer[4096];
    // The head may arrive in several reads and its blank line may straddle two, so the search
    // covers everything gathered so far.
    while (received_.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(connection, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received_.append(buffer, static_cast<std::size_t>(n));
    }
    if (silent_) {
      // Nothing is ever written to the pipe; closing its other end raises a hang-up that ends this
      // poll early.
      pollfd hold{wake_[0], POLLIN, 0};
      ::poll(&hold, 1, 120000);
    } else if (!reply_.empty()) {
      ::send(connection, reply_.data(), reply_.size(), MSG_NOSIGNAL);
    }
    ::close(connection);
  });
}

OneShotServer::~OneShotServer() {
  ::close(wake_[1]);
  ::shutdown(listener_, SHUT_RDWR);
  // The pipe and listener were woken first, as the thread may be blocked on either; descriptors it
  // uses are closed only after the join.
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
}

std::string OneShotServer::received() {
  if (thread_.joinable()) thread_.join();
  // Without a blank line find gives npos, and substr then returns all that arrived.
  return received_.substr(0, received_.find("\r\n\r\n"));
}

int closed_port() {
  int port = 0;
  const int fd = bound_socket(&port);
  ::close(fd);
  return port;
}

}  // namespace varnmoor::testing
