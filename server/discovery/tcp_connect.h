// Reaching a discovery target over TCP within the scan's time-out, name
// resolution included.
//
// The system resolver (getaddrinfo) blocks for as long as the name servers
// take, and neither libssh nor libcurl's resolver bounds it: one target whose
// name nobody answers would hold its worker, and the whole scan, far past the
// time-out. A name that is not an address is therefore looked up on a helper
// thread; when the lookup is not done by the deadline the caller goes on with a
// failure, and the helper finishes (and frees its result) on its own.
//
// Safe from any thread.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace varnmoor {

// The target could not be reached: its name did not resolve (in time), or no
// address accepted a connection (in time).
class TcpConnectError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TcpAddress {
  sockaddr_storage address{};
  socklen_t length = 0;
  std::string text;  // numeric form, without port ("10.0.0.5", "::1")
};

using Deadline = std::chrono::steady_clock::time_point;

// The deadline `seconds` from now (at least a millisecond).
Deadline deadline_in(double seconds);

// The TCP addresses of `host`, in the resolver's order. Throws TcpConnectError
// when the name does not resolve, or not before `deadline`.
std::vector<TcpAddress> resolve_tcp(const std::string& host, int port, Deadline deadline);

// A socket connected to host:port (blocking mode, close-on-exec), trying each
// address in turn, name resolution included, before `deadline`. Throws
// TcpConnectError "cannot connect to host:port: reason". The caller owns the socket.
int connect_tcp(const std::string& host, int port, Deadline deadline);

}  // namespace varnmoor
