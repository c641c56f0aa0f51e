// Appends bit strings one after another, most significant bit first, as bzip2 streams are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class BitWriter {
 public:
  // Appends the low `count` bits of `value` (count at most 32).
  void Put(uint32_t value, int count);
  // Appends `count` bits that start at the first bit of `bits`.
  void Append(const unsigned char* bits, uint64_t count);
  // Appends `count` bits that start at bit `from_bit` of `data` (bit 0 is the first byte's highest).
  void AppendFrom(const unsigned char* data, uint64_t from_bit, uint64_t count);
  // Zero bits up to the next byte boundary.
  void Pad();

  // Room for `bytes` more without moving what is there.
  void Reserve(size_t bytes) { bytes_.reserve(bytes_.size() + bytes); }
  // Forgets everything written, keeping the memory.
  void Clear() {
    bytes_.clear();
    used_ = 0;
  }

  // The complete bytes so far; DropComplete removes them once they are written, keeping a partial
  // last byte. After Pad every byte is complete.
  const unsigned char* data() const { return bytes_.data(); }
  size_t complete_bytes() const { return used_ == 0 ? bytes_.size() : bytes_.size() - 1; }
  void DropComplete();

 private:
  std::vector<unsigned char> bytes_;  // the last one partial when used_ > 0
  int used_ = 0;                      // bits used in the partial byte
};

// A bzip2 stream's header: "BZh" and the block size in hundreds of kilobytes (`level`, 1 to 9).
void PutStreamHeader(BitWriter& w, unsigned level);
// A bzip2 stream's end: the end marker, the combined CRC and zero bits up to a byte boundary.
void PutStreamEnd(BitWriter& w, uint32_t combined_crc);
