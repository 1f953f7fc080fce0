// Helpers shared by the fuzz targets: the input as text, cut into parts, and
// the failure report for a broken property.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace varnmoor::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The input cut at its first N-1 NUL bytes: one part per file or field a
// target feeds. Missing parts are empty; the last part keeps any further NULs.
template <std::size_t N>
std::array<std::string_view, N> split_at_nul(std::string_view input) {
  std::array<std::string_view, N> parts{};
  for (std::size_t i = 0; i + 1 < N; ++i) {
    const std::size_t nul = input.find('\0');
    parts[i] = input.substr(0, nul);
    if (nul == std::string_view::npos) return parts;
    input.remove_prefix(nul + 1);
  }
  parts[N - 1] = input;
  return parts;
}

// A property the code under test must keep was broken: reported as a crash,
// so libFuzzer saves the input.
[[noreturn]] inline void broken(const char* property) {
  std::fprintf(stderr, "fuzz property broken: %s\n", property);
  std::abort();
}

inline void require(bool holds, const char* property) {
  if (!holds) broken(property);
}

}  // namespace varnmoor::fuzz
