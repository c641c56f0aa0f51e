// Finds the block and end markers of a bzip2 stream at any bit position, without decoding.
#pragma once

#include <cstddef>
#include <cstdint>

enum class MagicKind { kNone, kBlock, kEnd };

struct MagicAt {
  MagicKind kind = MagicKind::kNone;
  uint64_t bit = 0;  // where its first bit lies
};

// The first marker of either kind that starts at bit `from_bit` or later and lies wholly within
// the `size` bytes at `data`; kind kNone when there is none. Every bit position is looked at, so
// markers that overlap each other are all found, one call after the other. A marker found inside
// a block's data is a false one; callers that cut at markers must hold their result to that.
MagicAt FindMagic(const unsigned char* data, size_t size, uint64_t from_bit);
