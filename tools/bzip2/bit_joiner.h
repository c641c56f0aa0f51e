// Appends bit strings one after another, most significant bit first, as bzip2 streams are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BitJoiner {
 public:
  // Appends the low `count` bits of `value` (count at most 32).
  void Put(uint32_t value, int count);
  // Appends `count` bits that start at the first bit of `bits`.
  void Append(const unsigned char* bits, uint64_t count);
  // Zero bits up to the next byte boundary.
  void Pad();

  // The complete bytes so far; Drop removes them once they are written, keeping a partial last byte.
  const unsigned char* data() const { return bytes_.data(); }
  size_t complete_bytes() const { return used_ == 0 ? bytes_.size() : bytes_.size() - 1; }
  void DropComplete();

 private:
  std::vector<unsigned char> bytes_;  // the last one partial when used_ > 0
  int used_ = 0;                      // bits used in the partial byte
};
