/*
 * Accepts connections on a loopback port in one background thread and gives each its own thread,
 * which reads the CONNECT head, dials the named loopback port and copies bytes both ways. The
 * threads share the list of targets, guarded by mutex_, and the read end of the wake pipe, which
 * they poll beside their sockets. Closing the write end wakes them all at once, as a hang-up stays
 * visible to every poller.
 */
#include "support/connect_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace varnmoor::testing {

namespace {

constexpr int WAIT_MS = 30000;

// Port 0 in the zeroed address lets the system choose a free port, which getsockname then reads
// back. The socket already listens on return, so a client may connect before serve() first polls.
int loopback_listener(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(fd, 8) != 0) {
    throw std::runtime_error("cannot listen on a loopback socket");
  }
  port = ntohs(address.sin_port);
  return fd;
}

int connect_loopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// MSG_NOSIGNAL keeps a peer that has gone away from killing the test process with SIGPIPE.
void send_all(int fd, const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

}  // namespace

ConnectProxy::ConnectProxy() {
  if (::pipe(wake_) != 0) throw std::runtime_error("pipe failed");
  listener_ = loopback_listener(port_);
  thread_ = std::thread([this] { serve(); });
}

// The order matters: closing the write end ends the polls, and only after the join are the
// descriptors closed that the threads were using.
ConnectProxy::~ConnectProxy() {
  ::close(wake_[1]);
  if (thread_.joinable()) thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
}

std::vector<std::string> ConnectProxy::tunnels() const {
  std::lock_guard lock(mutex_);
  return tunnels_;
}

void ConnectProxy::serve() {
  std::vector<std::thread> clients;  // each tunnel relays on its own, as a kept-alive one may stay open
  while (true) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // A time-out ends the loop as well, so WAIT_MS without a new connection stops the accepting.
    if (::poll(fds, 2, WAIT_MS) <= 0 || fds[1].revents != 0) break;
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client < 0) break;
    clients.emplace_back([this, client] {
      tunnel(client);
      ::close(client);
    });
  }
  // The relay threads use this object's members, so serve() must outlast them.
  for (auto& client : clients) client.join();
}

void ConnectProxy::tunnel(int client) {
  std::string head;
  char buffer[16384];
  while (head.find("\r\n\r\n") == std::string::npos) {
    pollfd fds[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 2, WAIT_MS) <= 0 || fds[1].revents != 0) return;
    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
    if (n <= 0 || head.size() > 65536) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  // "CONNECT 127.0.0.1:PORT HTTP/1.1"
  const std::string line = head.substr(0, head.find("\r\n"));
  const auto space = line.find(' ');
  // With spaces at 7 and 22, the target is the 14 characters between them.
  const std::string target = line.substr(space + 1, line.rfind(' ') - space - 1);
  if (!line.starts_with("CONNECT ") || !target.starts_with("127.0.0.1:")) {
    send_all(client, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  {
    // Recorded before the dial and the 200, so a client that has its tunnel finds it listed. A
    // target answered with 502 is listed too, one refused with 403 is not.
    std::lock_guard lock(mutex_);
    tunnels_.push_back(target);
  }
  const int upstream = connect_loopback(std::stoi(target.substr(target.find(':') + 1)));
  if (upstream < 0) {
    send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  send_all(client, "HTTP/1.1 200 Connection established\r\n\r\n");
  // Relays both ways until either side closes.
  while (true) {
    pollfd fds[3] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(fds, 3, WAIT_MS) <= 0 || fds[2].revents != 0) break;
    bool closed = false;
    // Side 0 is the client and side 1 the upstream, so 1 - side is the other end. A hang-up also
    // sets revents, and recv then returns 0.
    for (int side = 0; side < 2 && !closed; ++side) {
      if (fds[side].revents == 0) continue;
      const ssize_t n = ::recv(fds[side].fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed = true;
      } else {
        send_all(fds[1 - side].fd, std::string(buffer, static_cast<std::size_t>(n)));
      }
    }
    if (closed) break;
  }
  ::close(upstream);
}

}  // namespace varnmoor::testing
