// One block compressed by libbzip2 as a whole one-block stream, and where its bits lie in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "tools/bzip2/block_bytes.h"

// Keeps libbzip2's working memory (about 7.6 MB at block size 9) from one block to the next, so
// a worker does not map and fault in fresh pages for every block.
class BzipArena {
 public:
  BzipArena() = default;
  ~BzipArena();
  BzipArena(const BzipArena&) = delete;
  BzipArena& operator=(const BzipArena&) = delete;

  void* Take(size_t size);
  void Give(void* p);

 private:
  struct Piece {
    void* p;
    size_t size;
    bool taken;
  };
  std::vector<Piece> pieces_;
};

struct CompressedBlock {
  std::vector<unsigned char> stream;  // "BZh9", the block, the end-of-stream marker and CRC, padding
  uint64_t bit_count = 0;             // the block's bits, from byte 4 of `stream` on
  uint32_t crc = 0;                   // the block's CRC, as stored in its header
};

// Compresses bytes (at least one) that libbzip2 keeps in one block. False when libbzip2 fails or
// writes anything but one block with its trailer.
bool CompressBlock(const BlockBytes& input, BzipArena& arena, CompressedBlock& out);
