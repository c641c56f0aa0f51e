// Finds where libbzip2 (block size 9) closes each block of a byte stream, without compressing.
#pragma once

#include <cstddef>
#include <cstdint>

// Replays the block fill of libbzip2's first (run-length) stage, as bzlib.c does it for a stream
// fed with BZ_RUN: ADD_CHAR_TO_BLOCK gathers runs of up to 255 equal bytes; a run enters the block
// (add_pair_to_block: 1 to 3 bytes as themselves, 4 to 255 as 4 bytes and a count, so 5 symbols)
// only when the next byte starts another run; copy_input_until_stop stops taking bytes as soon as
// the block holds nblockMAX = 100000 * 9 - 19 symbols. So a block always closes just after a byte
// that started a new run, and that byte, still pending in the run state, opens the next block (the
// run state is not flushed at a block change, only prepare_new_block resets the count). Every
// block therefore holds a contiguous range of the input, and compressed on its own as a whole
// one-block stream it gives the same block: the same runs, symbols and CRC.
class BlockCutter {
 public:
  static constexpr uint32_t kBlockSymbols = 100000 * 9 - 19;

  // Takes the next `size` bytes of the stream. Returns `size` when they all belong to the current
  // block; otherwise the index of the byte that opens the next block: the bytes before it close the
  // current block, and the cutter has already counted that byte for the next one, so the caller
  // goes on with the bytes after it.
  size_t Scan(const unsigned char* data, size_t size);

 private:
  uint32_t run_byte_ = 256;  // 256: no run yet
  uint32_t run_length_ = 0;
  uint32_t symbols_ = 0;  // in the current block, not counting the pending run
};
