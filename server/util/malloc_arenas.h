// A bound on the allocator's per-thread arenas.
//
// A live run's workers each parse answers and free what others parsed; glibc
// then gives every thread its own arena of up to 64 MiB that is rarely handed
// back, so the resident size grows with the threads, not with the data. A few
// arenas keep it with the data at little cost in contention.
#pragma once

namespace varnmoor {

inline constexpr int MALLOC_ARENAS = 2;

// Call first thing in main, before any thread starts. Does nothing where the
// allocator has no such setting, or when MALLOC_ARENA_MAX is set (the user's
// choice wins).
void bound_malloc_arenas();

}  // namespace varnmoor
