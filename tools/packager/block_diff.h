// The blocks of an in-place entry: the byte ranges where a new file differs from the old one,
// and the tail past the old end, merged where one block costs less than two.
//
// A block head is 8 bytes, so two ranges separated by fewer than 8 unchanged bytes are
// cheaper as one block that rewrites those bytes with their own (unchanged) values; that is the
// smallest raw data. Compressed, a wider merge gap can cost less (fewer heads, whose skips and
// lengths compress worse than the unchanged bytes they replace), so the gap is a parameter and
// the entry's choice weighs several (kMergeGaps). No block
// starts past kMaxBlockStart (2 GiB - 1), which the installer cannot seek beyond: changes past
// it are written by one block from there (or from the block that crosses it) to the last.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/package_format.h"

// New-file bytes [begin, end) written by one block.
struct DiffBlock {
  uint64_t begin = 0;
  uint64_t end = 0;
  bool operator==(const DiffBlock& o) const { return begin == o.begin && end == o.end; }
};

// What the blocks of one file add up to.
struct BlockTotals {
  uint64_t blocks = 0;
  uint64_t changed_bytes = 0;  // bytes the blocks write
  uint64_t data_size = 0;      // the entry's data: a head and the bytes of each block
};

// The merge gaps an in-place entry is weighed at, smallest first; the first gives the smallest
// raw data.
constexpr uint64_t kMergeGaps[] = {kBlockHeadSize, 16, 32, 64, 256, 1024, 4096};
constexpr size_t kMergeGapCount = sizeof kMergeGaps / sizeof kMergeGaps[0];

// Receives each block once it is closed; returns false to stop the diff.
using BlockSink = std::function<bool(const DiffBlock&)>;

// Merges ranges of differing bytes, given in ascending order, into blocks: two ranges fewer
// than `gap` unchanged bytes apart become one block.
class BlockMerger {
 public:
  // With an empty sink the merger only counts.
  explicit BlockMerger(BlockSink sink = nullptr, uint64_t gap = kBlockHeadSize) : sink_(std::move(sink)), gap_(gap) {}

  // A range [begin, end) of differing bytes, with begin at or after the end of the last one.
  bool Add(uint64_t begin, uint64_t end);
  // Closes the last block.
  bool Finish();
  const BlockTotals& totals() const { return totals_; }

 private:
  bool Close();

  BlockSink sink_;
  uint64_t gap_;
  bool open_ = false;
  DiffBlock current_;
  BlockTotals totals_;
};

// Feeds the ranges where the `size` bytes at `a` and `b` differ, offset by `base`, to each of
// the `count` mergers. Equal stretches are passed over a word at a time behind memcmp.
bool AddDifferences(const unsigned char* a, const unsigned char* b, size_t size, uint64_t base, BlockMerger* mergers,
                    size_t count = 1);

// The blocks that turn `before` into `after` (not shorter), for small contents and tests.
std::vector<DiffBlock> DiffContents(const std::string& before, const std::string& after, uint64_t gap = kBlockHeadSize);
