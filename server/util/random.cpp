/*
 * Draws 128 bits from a per-thread Mersenne Twister, stamps the UUID version and variant bits over
 * them, and prints the bytes as hex.
 */
#include "util/random.h"

#include <array>
#include <cstdint>
#include <random>

namespace varnmoor {

std::string uuid4_hex() {
  // One generator per thread needs no lock; it is seeded once, on that thread's first call.
  thread_local std::mt19937_64 generator{[] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }()};
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 8) {
    std::uint64_t word = generator();
    for (std::size_t j = 0; j < 8; ++j) bytes[i + j] = static_cast<std::uint8_t>(word >> (8 * j));
  }
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  // Fixes the top two bits at 10, so 0xFF becomes 0xBF.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char LOWER_HEX[] = "0123456789abcdef";
  std::string text;
  text.reserve(32);
  for (std::uint8_t byte : bytes) {
    text += LOWER_HEX[byte >> 4];
    text += LOWER_HEX[byte & 0x0F];
  }
  return text;
}

}  // namespace varnmoor
