// One block compressed as libbzip2 compresses a whole one-block stream, and where its bits lie in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bzstream/bzip_arena.h"
#include "tools/bzip2/block_bytes.h"

struct CompressedBlock {
  std::vector<unsigned char> stream;  // "BZh9", the block, the end-of-stream marker and CRC, padding
  uint64_t bit_count = 0;             // the block's bits, from byte 4 of `stream` on
  uint32_t crc = 0;                   // the block's CRC, as stored in its header
};

// Compresses bytes (at least one) that libbzip2 keeps in one block, byte for byte as libbzip2
// does: by EncodeBlock, or by libbzip2 itself for a block that leaves (a repeated string).
// False when libbzip2 fails or writes anything but one block with its trailer.
bool CompressBlock(const BlockBytes& input, BzipArena& arena, CompressedBlock& out);
// The same by libbzip2 alone (BZ2_bzCompress at block size 9).
bool CompressBlockByLibbzip2(const BlockBytes& input, BzipArena& arena, CompressedBlock& out);
