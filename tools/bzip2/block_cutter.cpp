// BlockCutter: the run-length stage's block fill, counted 16 bytes at a time where it can be.
#include "tools/bzip2/block_cutter.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

inline uint32_t RunSymbols(uint32_t length) { return length < 4 ? length : 5; }

#if defined(__SSE2__)
// Bit k set when byte k of the 16 at `p` equals the byte before it.
inline uint32_t EqualToPrevious(const unsigned char* p) {
  __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
  return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
}

inline uint32_t CountTrailingOnes(uint32_t x) { return static_cast<uint32_t>(__builtin_ctz(~x)); }
#endif

}  // namespace

size_t BlockCutter::Scan(const unsigned char* data, size_t size) {
  uint32_t ch = run_byte_;
  uint32_t len = run_length_;
  uint32_t symbols = symbols_;
  size_t i = 0;
  while (i < size) {
#if defined(__SSE2__)
    // Fast tracks over bytes i..i+15, while the block is far enough from full that no cut can fall
    // among them (they add at most 5 + 15 symbols). Byte i-1 is the pending run's last byte.
    if (i > 0 && i + 16 <= size && symbols + 21 < kBlockSymbols) {
      uint32_t eq = EqualToPrevious(data + i);
      if (eq == 0xffff) {
        if (len + 16 <= 255) {
          // All 16 continue the pending run.
          len += 16;
          i += 16;
          continue;
        }
      } else {
        // The first `lead` bytes continue the pending run, the next one closes it. If after that
        // no run reaches 4 bytes (no three equal neighbours in a row), each of those runs gives
        // one symbol per byte, and the last run, from the highest byte that differs from the one
        // before it, stays pending.
        uint32_t lead = CountTrailingOnes(eq);
        uint32_t after = eq & ~((2u << lead) - 1);
        if (len + lead <= 255 && (after & (after >> 1) & (after >> 2)) == 0) {
          uint32_t last_start = 31 - static_cast<uint32_t>(__builtin_clz(~eq & 0xffff));
          uint32_t last_run = 16 - last_start;
          symbols += RunSymbols(len + lead) + (last_start - lead);
          ch = data[i + 15];
          len = last_run;
          i += 16;
          continue;
        }
      }
    }
#endif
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
