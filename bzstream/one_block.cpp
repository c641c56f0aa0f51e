// LocateOneBlock: the fixed parts at both ends of the stream; the padding is the only freedom.
#include "bzstream/one_block.h"

#include "bzstream/bit_reader.h"
#include "bzstream/stream_marks.h"

bool LocateOneBlock(const unsigned char* s, size_t size, OneBlock* block) {
  if (size < 4 + 10 + 10 || s[0] != 'B' || s[1] != 'Z' || s[2] != 'h' || s[3] < '1' || s[3] > '9') return false;
  if (ReadBits(s, kHeaderBits, kMagicBits) != kBlockMagic) return false;
  const uint32_t crc = static_cast<uint32_t>(ReadBits(s, kHeaderBits + kMagicBits, kCrcBits));
  const uint64_t total = uint64_t{size} * 8;
  // The padding is 0 to 7 bits; the marker is not periodic, so only one length fits.
  for (uint64_t pad = 0; pad < 8; ++pad) {
    const uint64_t end = total - pad;
    if (ReadBits(s, end, static_cast<int>(pad)) != 0) continue;
    if (ReadBits(s, end - 80, kMagicBits) != kEndMagic || ReadBits(s, end - kCrcBits, kCrcBits) != crc) continue;
    block->bit_count = end - 80 - kHeaderBits;
    block->crc = crc;
    return true;
  }
  return false;
}
