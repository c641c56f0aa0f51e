// SimulateInPlace.
#include "tools/verify/in_place_sim.h"

#include <vector>

#include "engine/block_overlay.h"

namespace {

constexpr size_t kChunk = 1 << 16;

}  // namespace

InPlaceResult SimulateInPlace(PayloadStream* stream, const PatchEntry& e, FILE* old_file, FILE* out) {
  InPlaceResult result;
  std::vector<unsigned char> chunk(kChunk);
  OldContent old;
  old.file = old_file;
  BlockOverlay overlay(old, chunk.data(), chunk.size(), true, out);
  BlockWalk walk(e.file_size);
  uint64_t left = e.data_size;
  while (left >= kBlockHeadSize && walk.more() && !result.writer_fails) {
    unsigned char head[kBlockHeadSize];
    if (!stream->Read(head, sizeof head)) return result;
    left -= kBlockHeadSize;
    const BlockHead block = ReadBlockHead(head);
    const uint32_t skip = block.skip;
    const uint32_t length = block.length;
    if (length > left) return result;  // not a well-formed entry
    left -= length;
    uint64_t start = 0;
    if (!walk.Take(skip, length, &start)) {
      result.writer_fails = true;
      left += length;
      break;
    }
    for (uint64_t laid = 0; laid < length;) {
      const unsigned char* data;
      const size_t got = stream->Next(&data, length - laid);
      if (got == 0) return result;
      overlay.Put(start + laid, data, got);
      laid += got;
    }
  }
  if (!stream->Skip(left)) return result;  // records the writer never reads
  overlay.Finish();
  result.ok = overlay.ok();
  result.old_md5 = overlay.old_md5();
  result.new_md5 = overlay.result_md5();
  result.new_length = overlay.length();
  return result;
}
