/*
 * Reports whether a port accepts a TCP connection in time, closing the socket at once and turning
 * a TcpConnectError into false.
 */
#include "discovery/tcp_port_probe.h"

#include <unistd.h>

#include "discovery/tcp_connect.h"

namespace varnmoor {

bool TcpPortProbe::answers(const std::string& address, int port, double attempt_timeout_s) {
  try {
    const int socket = connect_tcp(address, port, deadline_in(attempt_timeout_s));
    ::close(socket);
    return true;
  } catch (const TcpConnectError&) {
    return false;
  }
}

}  // namespace varnmoor
