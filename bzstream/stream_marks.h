// The fixed parts of a bzip2 stream: its header, the two 48-bit markers and the CRC folding.
#pragma once

#include <cstdint>

// A stream is "BZh" and the block size in hundreds of kilobytes ('1' to '9'), then per block the
// block marker and the block's CRC (the rest of the block follows with no padding), then the end
// marker, the combined CRC of all blocks and zero bits up to a byte boundary. The markers are
// bit-aligned: a block ends wherever its last Huffman code ends.
constexpr uint64_t kBlockMagic = 0x314159265359ull;
constexpr uint64_t kEndMagic = 0x177245385090ull;
constexpr int kMagicBits = 48;
constexpr int kCrcBits = 32;
constexpr uint64_t kHeaderBits = 32;

// Both directions fold each block's CRC into the stream's, in block order:
// combined = (combined rotated left by 1) ^ block.
inline uint32_t CombineCrc(uint32_t combined, uint32_t block_crc) {
  return ((combined << 1) | (combined >> 31)) ^ block_crc;
}
