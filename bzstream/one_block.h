// Where the single block of a one-block bzip2 stream lies, as libbzip2 writes such a stream.
#pragma once

#include <cstddef>
#include <cstdint>

struct OneBlock {
  uint64_t bit_count = 0;  // the block's bits, from its marker (bit 32 of the stream) on
  uint32_t crc = 0;        // the block's CRC, as stored after its marker
};

// True when `stream` (`size` bytes) is "BZh" and a level, one block marker at bit 32, and at its
// end the end marker, the block's CRC as the combined one and 0 to 7 zero bits; `block` then
// says where the block's bits end. The block itself is not decoded.
bool LocateOneBlock(const unsigned char* stream, size_t size, OneBlock* block);
