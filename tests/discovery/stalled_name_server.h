// A name server that never answers, for the names under STALLED_DOMAIN: the
// test program's own getaddrinfo stands in front of the C library's (so libssh
// and libcurl meet it too) and holds every lookup of such a name until the
// test releases it, or a minute has passed. Other names go to the real lookup.
#pragma once

namespace varnmoor::testing {

inline constexpr const char* STALLED_DOMAIN = ".stalled-dns.invalid";

// Lookups of stalled names begun so far.
int stalled_lookups();
// Lets every lookup held now fail (EAI_AGAIN), as a name server's time-out
// would; later lookups are held again.
void release_stalled_lookups();

}  // namespace varnmoor::testing
