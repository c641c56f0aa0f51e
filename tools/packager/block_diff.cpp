// BlockMerger and the scan for differing ranges.
#include "tools/packager/block_diff.h"

#include <cstring>

bool BlockMerger::Add(uint64_t begin, uint64_t end) {
  if (begin >= end) return true;
  // The installer cannot seek past kMaxBlockStart: a range beyond it is written by a block
  // that starts there at the latest, rewriting the unchanged bytes before it with their own
  // values, and once a block has passed that point every later range joins it.
  if (begin > kMaxBlockStart) begin = kMaxBlockStart;
  if (open_ && (begin <= current_.end || begin - current_.end < gap_)) {
    if (end > current_.end) current_.end = end;
    return true;
  }
  if (open_ && !Close()) return false;
  current_ = {begin, end};
  open_ = true;
  return true;
}

bool BlockMerger::Finish() { return !open_ || Close(); }

bool BlockMerger::Close() {
  open_ = false;
  ++totals_.blocks;
  totals_.changed_bytes += current_.end - current_.begin;
  totals_.data_size += kBlockHeadSize + (current_.end - current_.begin);
  return !sink_ || sink_(current_);
}

namespace {

constexpr size_t kSpan = 4096;  // memcmp's stride: large enough for its vector loop

// The first index in [i, size) where a and b differ, or size.
size_t FirstDifference(const unsigned char* a, const unsigned char* b, size_t i, size_t size) {
  while (i < size) {
    size_t span = size - i < kSpan ? size - i : kSpan;
    if (std::memcmp(a + i, b + i, span) != 0) break;
    i += span;
  }
  for (; i + 8 <= size; i += 8) {
    uint64_t x, y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) break;
  }
  while (i < size && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

bool AddDifferences(const unsigned char* a, const unsigned char* b, size_t size, uint64_t base, BlockMerger* mergers,
                    size_t count) {
  size_t i = FirstDifference(a, b, 0, size);
  while (i < size) {
    size_t end = i + 1;
    while (end < size && a[end] != b[end]) ++end;
    for (size_t m = 0; m < count; ++m)
      if (!mergers[m].Add(base + i, base + end)) return false;
    i = FirstDifference(a, b, end, size);
  }
  return true;
}

std::vector<DiffBlock> DiffContents(const std::string& before, const std::string& after, uint64_t gap) {
  std::vector<DiffBlock> blocks;
  BlockMerger merger(
      [&blocks](const DiffBlock& block) {
        blocks.push_back(block);
        return true;
      },
      gap);
  size_t common = before.size() < after.size() ? before.size() : after.size();
  AddDifferences(reinterpret_cast<const unsigned char*>(before.data()),
                 reinterpret_cast<const unsigned char*>(after.data()), common, 0, &merger);
  merger.Add(common, after.size());
  merger.Finish();
  return blocks;
}
