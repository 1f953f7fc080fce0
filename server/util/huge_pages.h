// Advice to back a large buffer with transparent huge pages.
//
// Filling tens of megabytes of fresh memory costs one page fault per 4 KiB page,
// which dominates bulk work on some virtual machines; huge pages cut the faults
// 512-fold. Harmless where the system ignores the advice.
#pragma once

#include <cstddef>

namespace varnmoor {

// Advises the whole 4 KiB pages inside [data, data + bytes); does nothing for
// buffers under 4 MiB or where the platform has no such advice.
void advise_huge_pages(const void* data, std::size_t bytes);

}  // namespace varnmoor
