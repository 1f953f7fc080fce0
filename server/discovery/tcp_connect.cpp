/*
 * Resolves a host name and opens a TCP connection, both against one absolute deadline, so time
 * spent on the lookup shortens what is left for connecting. resolve_tcp() runs the lookup on a
 * detached thread and waits for it with a limit; connect_tcp() then tries the addresses one by
 * one. Caller and helper thread share a Lookup, which lives until the last of them lets go of it.
 */
#include "discovery/tcp_connect.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "util/thread_annotations.h"

namespace varnmoor {

namespace {

using Clock = std::chrono::steady_clock;

// One lookup, shared by the caller and the helper thread that runs it.
struct Lookup {
  Mutex mutex;
  CondVar finished;
  bool done GUARDED_BY(mutex) = false;
  bool abandoned GUARDED_BY(mutex) = false;  // the caller gave up; the helper frees the result
  int status GUARDED_BY(mutex) = 0;
  addrinfo* result GUARDED_BY(mutex) = nullptr;
};

std::vector<TcpAddress> addresses_of(const addrinfo* found) {
  std::vector<TcpAddress> out;
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    // Skips an address that would not fit the storage it is copied into.
    if (at->ai_addrlen > sizeof(sockaddr_storage)) continue;
    TcpAddress address;
    std::memcpy(&address.address, at->ai_addr, at->ai_addrlen);
    address.length = at->ai_addrlen;
    char text[INET6_ADDRSTRLEN] = {};
    // A failure here leaves text empty but keeps the address, which can still be connected to.
    if (getnameinfo(at->ai_addr, at->ai_addrlen, text, sizeof text, nullptr, 0, NI_NUMERICHOST) == 0) address.text = text;
    out.push_back(std::move(address));
  }
  return out;
}

addrinfo hints_for(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type the resolver may list each address several times.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  return hints;
}

}  // namespace

Deadline deadline_in(double seconds) {
  // The upper bound of 365 days keeps the conversion to clock ticks from overflowing.
  const double bounded = std::clamp(seconds, 0.001, 365.0 * 86400.0);
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bounded));
}

std::vector<TcpAddress> resolve_tcp(const std::string& host, int port, Deadline deadline) {
  const std::string service = std::to_string(port);
  // An address needs no name server: read it here and now.
  const addrinfo numeric = hints_for(AI_NUMERICHOST | AI_NUMERICSERV);
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), service.c_str(), &numeric, &found) == 0) {
    const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(found, freeaddrinfo);
    return addresses_of(found);
  }

  auto lookup = std::make_shared<Lookup>();
  // The thread holds its own copies of the host and port text and a share of lookup, since the
  // caller may have thrown before getaddrinfo() returns.
  std::thread([lookup, host, service] {
    const addrinfo hints = hints_for(AI_NUMERICSERV | AI_ADDRCONFIG);
    addrinfo* result = nullptr;
    const int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &result);
    const MutexLock lock(lookup->mutex);
    if (lookup->abandoned) {
      if (result != nullptr) freeaddrinfo(result);
    } else {
      lookup->status = status;
      lookup->result = result;
    }
    lookup->done = true;
    lookup->finished.notify_all();
  }).detach();

  MutexLock lock(lookup->mutex);
  // Waiting releases the mutex for the helper. A spurious wake-up goes round again; after a
  // time-out done is tested once more, as the answer may have come just then.
  while (!lookup->done && lookup->finished.wait_until(lookup->mutex, deadline) != std::cv_status::timeout) {
  }
  if (!lookup->done) {
    // Set under the lock the helper takes before it stores or frees, so exactly one side ends up
    // owning the result.
    lookup->abandoned = true;
    throw TcpConnectError("cannot resolve " + host + ": no answer from the name servers within the time-out");
  }
  const std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owned(lookup->result, freeaddrinfo);
  lookup->result = nullptr;
  if (lookup->status != 0) throw TcpConnectError("cannot resolve " + host + ": " + gai_strerror(lookup->status));
  std::vector<TcpAddress> addresses = addresses_of(owned.get());
  if (addresses.empty()) throw TcpConnectError("cannot resolve " + host + ": no address");
  return addresses;
}

int connect_tcp(const std::string& host, int port, Deadline deadline) {
  const std::string target = host + ":" + std::to_string(port);
  std::vector<TcpAddress> addresses;
  try {
    addresses = resolve_tcp(host, port, deadline);
  } catch (const TcpConnectError& error) {
    throw TcpConnectError("cannot connect to " + target + ": " + error.what());
  }
  std::string reason = "no address";
  for (const TcpAddress& address : addresses) {
    // Non-blocking, so that connect() returns at once and poll() can bound the wait.
    const int fd = ::socket(address.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
      reason = std::strerror(errno);
      continue;
    }
    int failure = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.address), address.length) != 0) {
      failure = errno;
      if (failure == EINPROGRESS) {
        // Capped to what poll() takes as an int: 30 days are 2,592,000,000 ms, too many for 32
        // bits, and become 1,073,741,824.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd wait_for{fd, POLLOUT, 0};
        const int ready = left > 0 ? ::poll(&wait_for, 1, static_cast<int>(std::min<long long>(left, 1 << 30))) : 0;
        // A writable socket only means that the attempt has ended; SO_ERROR tells how, with 0 for
        // connected.
        socklen_t size = sizeof failure;
        if (ready != 1) {
          failure = ETIMEDOUT;
        } else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &size) != 0) {
          failure = errno;
        }
      }
    }
    if (failure == 0) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      return fd;
    }
    ::close(fd);
    reason = failure == ETIMEDOUT ? "no answer within the time-out" : std::strerror(failure);
    // The addresses share one deadline: a refusal leaves time for the next address, a silent one
    // ends the loop.
    if (Clock::now() >= deadline) break;
  }
  throw TcpConnectError("cannot connect to " + target + ": " + reason);
}

}  // namespace varnmoor
