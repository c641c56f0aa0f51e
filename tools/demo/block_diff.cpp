// DiffBlocks.
#include "tools/demo/block_diff.h"

#include <stdexcept>

// Walks the new content once, passing over equal bytes and gathering each run of differences into
// a block whose skip counts from the end of the previous block.
std::vector<BlockSpec> DiffBlocks(const std::string& before, const std::string& after, size_t merge_gap) {
  if (after.size() < before.size()) throw std::invalid_argument("in-place entries never shorten a file");
  auto differs = [&](size_t i) { return i >= before.size() || before[i] != after[i]; };

  std::vector<BlockSpec> blocks;
  size_t position = 0;  // the writer's running position
  size_t i = 0;
  while (i < after.size()) {
    if (!differs(i)) {
      ++i;
      continue;
    }
    // A run of differing bytes, extended over gaps shorter than merge_gap.
    size_t end = i + 1;
    // With merge_gap 3 and differences at 2 and 5, the probe reaches 5 and end becomes 6; a
    // difference at 6 instead of 5 would start its own block.
    for (size_t probe = end; probe < after.size() && probe < end + merge_gap; ++probe)
      if (differs(probe)) end = probe + 1;
    BlockSpec block;
    block.skip = static_cast<uint32_t>(i - position);
    block.bytes = after.substr(i, end - i);
    blocks.push_back(block);
    position = end;
    i = end;
  }
  return blocks;
}
