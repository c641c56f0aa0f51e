// Reads bit strings out of a byte buffer, most significant bit first, as bzip2 streams are written.
#pragma once

#include <cstddef>
#include <cstdint>

// The `count` bits (0 to 57) from bit `bit` on, as a number whose last bit is the last one read.
// The caller makes sure they lie within the buffer: bit + count <= 8 * size of the buffer.
inline uint64_t ReadBits(const unsigned char* data, uint64_t bit, int count) {
  if (count == 0) return 0;
  const uint64_t first = bit / 8;
  const uint64_t last = (bit + static_cast<uint64_t>(count) - 1) / 8;
  uint64_t v = 0;
  for (uint64_t i = first; i <= last; ++i) v = (v << 8) | data[i];
  const uint64_t spare = (last + 1) * 8 - (bit + static_cast<uint64_t>(count));
  v >>= spare;
  return count == 64 ? v : v & ((uint64_t{1} << count) - 1);
}
