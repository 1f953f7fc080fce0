/*
 * Rounds a buffer inward to page boundaries and passes that range to madvise, leaving the contents
 * untouched.
 */
#include "util/huge_pages.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace varnmoor {

void advise_huge_pages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::size_t MINIMUM = std::size_t(4) << 20;
  constexpr std::uintptr_t PAGE = 4096;
  if (!data || bytes < MINIMUM) return;
  // madvise needs an aligned start; rounding up (0x1010 becomes 0x2000) also keeps memory before
  // the buffer out of it.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + PAGE - 1) & ~(PAGE - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(PAGE - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);  // advice only
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace varnmoor
