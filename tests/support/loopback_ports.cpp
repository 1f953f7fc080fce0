/*
 * Reserves a loopback TCP port for the life of an object. The constructor binds to port 0 so that
 * the kernel picks a free one, listens only for the open kind, then reads the chosen number back.
 */
#include "support/loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace varnmoor::testing {

LoopbackPort::LoopbackPort(Kind kind) {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (kind == Kind::open && ::listen(socket_, 64) != 0) ||
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    // Saved before close(), which may change errno. The socket is closed here because a
    // constructor that throws never has its destructor run.
    const std::string reason = std::strerror(errno);
    ::close(socket_);
    throw std::runtime_error("a loopback port: " + reason);
  }
  port_ = ntohs(address.sin_port);
}

LoopbackPort::~LoopbackPort() {
  if (socket_ >= 0) ::close(socket_);
}

}  // namespace varnmoor::testing
