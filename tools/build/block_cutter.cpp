// BlockCutter: the run-length stage's block fill, counted 8 bytes at a time where no run goes on.
#include "tools/build/block_cutter.h"

#include <cstring>

namespace {

inline uint32_t RunSymbols(uint32_t length) { return length < 4 ? length : 5; }

// True when no byte of `x` is zero.
inline bool NoZeroByte(uint64_t x) { return ((x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull) == 0; }

}  // namespace

size_t BlockCutter::Scan(const unsigned char* data, size_t size) {
  uint32_t ch = run_byte_;
  uint32_t len = run_length_;
  uint32_t symbols = symbols_;
  size_t i = 0;
  while (i < size) {
    // Fast track: bytes i..i+7 each differ from the byte before them, so byte i closes the pending
    // run and each of the next seven closes a run of one; no cut can fall among them while the
    // block stays 12 symbols short of full.
    if (i > 0 && i + 8 <= size && symbols + 12 < kBlockSymbols) {
      uint64_t here, before;
      std::memcpy(&here, data + i, 8);
      std::memcpy(&before, data + i - 1, 8);
      if (NoZeroByte(here ^ before)) {
        symbols += RunSymbols(len) + 7;
        ch = data[i + 7];
        len = 1;
        i += 8;
        continue;
      }
    }
    // ADD_CHAR_TO_BLOCK, then copy_input_until_stop's test for a full block.
    uint32_t b = data[i];
    if (b != ch || len == 255) {
      if (ch < 256) symbols += RunSymbols(len);
      ch = b;
      len = 1;
      if (symbols >= kBlockSymbols) {
        run_byte_ = ch;
        run_length_ = len;
        symbols_ = 0;
        return i;
      }
    } else {
      ++len;
    }
    ++i;
  }
  run_byte_ = ch;
  run_length_ = len;
  symbols_ = symbols;
  return size;
}
