/*
 * Puts its own getaddrinfo in front of the C library's, so lookups of names under one domain block
 * until a test releases them or a minute passes. The interposed function and the two public
 * functions share two counters under one mutex. Other names, and numeric-only lookups, go on to
 * the real function.
 */
#include "stalled_name_server.h"

#include <dlfcn.h>
#include <netdb.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace varnmoor::testing {

namespace {

std::mutex& mutex() {
  static std::mutex instance;
  return instance;
}
std::condition_variable& released() {
  static std::condition_variable instance;
  return instance;
}
int started = 0;
int releases = 0;  // a held lookup waits for this to change

bool is_stalled(const char* name) {
  if (name == nullptr) return false;
  // The name must be longer than the suffix: "a.stalled-dns.invalid" matches, the bare suffix does
  // not.
  const std::size_t length = std::strlen(name), suffix = std::strlen(STALLED_DOMAIN);
  return length > suffix && std::strcmp(name + length - suffix, STALLED_DOMAIN) == 0;
}

}  // namespace

int stalled_lookups() {
  const std::lock_guard lock(mutex());
  return started;
}

void release_stalled_lookups() {
  const std::lock_guard lock(mutex());
  ++releases;
  released().notify_all();
}

}  // namespace varnmoor::testing

// Interposes the C library's lookup for this test program.
extern "C" int getaddrinfo(const char* node, const char* service, const struct addrinfo* hints,
                           struct addrinfo** result) {
  using namespace varnmoor::testing;
  // A numeric-only lookup asks no name server.
  const bool numeric_only = hints != nullptr && (hints->ai_flags & AI_NUMERICHOST) != 0;
  if (is_stalled(node) && !numeric_only) {
    std::unique_lock lock(mutex());
    ++started;
    // Read under the lock, so a release wakes the lookups already held, while a later one reads
    // the new count and waits again.
    const int round = releases;
    released().wait_for(lock, std::chrono::minutes(1), [round] { return releases != round; });
    return EAI_AGAIN;
  }
  using Lookup = int (*)(const char*, const char*, const struct addrinfo*, struct addrinfo**);
  // RTLD_NEXT finds the next definition after this one; a plain call would recurse.
  static const auto real = reinterpret_cast<Lookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return real(node, service, hints, result);
}
