// Process-wide counters of the transport's work, for tests and benchmarks:
// how many requests went out, how many of them were retries, and how many
// connections (TLS ones among them) had to be opened for them.
#pragma once

#include <cstdint>

namespace varnmoor {

struct TransportStats {
  std::uint64_t attempts = 0;         // requests sent, first attempts and retries alike
  std::uint64_t retries = 0;          // of those, the attempts after the first of a call
  std::uint64_t connections = 0;      // new connections opened
  std::uint64_t tls_connections = 0;  // of those, the ones with a TLS handshake
};

// A snapshot of the counters since the start or the last reset; any thread.
TransportStats transport_stats();
void reset_transport_stats();

namespace transport_counters {
void count_attempt(bool retry);
void count_connections(std::uint64_t opened, bool tls);
}  // namespace transport_counters

}  // namespace varnmoor
