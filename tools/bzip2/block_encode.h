// One block compressed as libbzip2 1.0.8 compresses it at block size 9, its rotations sorted by
// libdivsufsort.
#pragma once

#include "bzstream/bzip_arena.h"
#include "tools/bzip2/block_bytes.h"
#include "tools/bzip2/block_stream.h"

enum class Encoded {
  kDone,      // `out` holds the block, byte for byte libbzip2's
  kPeriodic,  // the block is a repeated string: left to libbzip2's own sort
  kFailed,    // memory could not be had, or the bytes are more than one block holds
};

// The block's bytes (at least one; as BlockCutter cuts them, one libbzip2 block) compressed into
// `out` as CompressBlock writes it: the one-block stream "BZh9", the block, the end marker and
// the block's CRC as the combined one. Every stage but the sort is libbzip2's, step for step: the
// first run-length stage, the move-to-front and run coding, the six Huffman tables refined four
// times, the selectors and the bits. The sort: when no two rotations are equal, the block turned
// to start at its least rotation has suffixes that sort as its rotations do, and libdivsufsort
// sorts them. Rotations are equal exactly when the block is a string repeated (the order among
// equal ones, which fixes where the original string lies, is then libbzip2's own), and such a
// block is left to the caller. The working memory (about 7.3 MB) is taken from `arena` and given
// back.
Encoded EncodeBlock(const BlockBytes& input, BzipArena& arena, CompressedBlock& out);
