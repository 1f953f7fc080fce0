/*
 * Keeps four process-wide atomic counters that the count functions raise and transport_stats()
 * copies out. Any thread may call these functions without a lock.
 */
#include "stdlib_aws/transport_stats.h"

#include <atomic>

namespace varnmoor {

namespace {

struct Counters {
  std::atomic<std::uint64_t> attempts{0};
  std::atomic<std::uint64_t> retries{0};
  std::atomic<std::uint64_t> connections{0};
  std::atomic<std::uint64_t> tls_connections{0};
};

// Created on first use, so counting works even during static initialisation.
Counters& counters() {
  static Counters instance;
  return instance;
}

}  // namespace

TransportStats transport_stats() {
  // Each counter is loaded separately, so requests running meanwhile can leave the four values
  // slightly out of step.
  const Counters& c = counters();
  return {c.attempts.load(), c.retries.load(), c.connections.load(), c.tls_connections.load()};
}

void reset_transport_stats() {
  Counters& c = counters();
  c.attempts = 0;
  c.retries = 0;
  c.connections = 0;
  c.tls_connections = 0;
}

namespace transport_counters {

void count_attempt(bool retry) {
  // Relaxed order suffices because no other data is published through the counters.
  counters().attempts.fetch_add(1, std::memory_order_relaxed);
  if (retry) counters().retries.fetch_add(1, std::memory_order_relaxed);
}

void count_connections(std::uint64_t opened, bool tls) {
  if (opened == 0) return;
  counters().connections.fetch_add(opened, std::memory_order_relaxed);
  if (tls) counters().tls_connections.fetch_add(opened, std::memory_order_relaxed);
}

}  // namespace transport_counters

}  // namespace varnmoor
