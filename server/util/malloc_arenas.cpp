/*
 * Sets glibc's process-wide arena limit through mallopt.
 */
#include "util/malloc_arenas.h"

#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varnmoor {

void bound_malloc_arenas() {
#if defined(__GLIBC__) && defined(M_ARENA_MAX)
  // An empty MALLOC_ARENA_MAX also counts as set.
  if (std::getenv("MALLOC_ARENA_MAX") == nullptr) mallopt(M_ARENA_MAX, MALLOC_ARENAS);
#endif
}

}  // namespace varnmoor
