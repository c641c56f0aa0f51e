// SimulateInPlace.
#include "tools/verify/in_place_sim.h"

#include <vector>

#include "engine/block_overlay.h"

namespace {

// Replays one in-place entry without writing to the old file: BlockCursor takes the blocks' bytes
// from the payload stream in pieces, and BlockOverlay lays each at its position over the old
// content, giving the digests and length once finished.
constexpr size_t kChunk = 1 << 16;

}  // namespace

InPlaceResult SimulateInPlace(EntryCursor* entries, FILE* old_file, FILE* out) {
  InPlaceResult result;
  std::vector<unsigned char> chunk(kChunk);
  OldContent old;
  old.file = old_file;
  BlockOverlay overlay(old, chunk.data(), chunk.size(), true, out);
  BlockCursor blocks(entries);
  while (blocks.more()) {
    if (!blocks.Next()) return result;  // the stream failed, or not a well-formed entry
    // A seek failure is a finding about the entry, not a failed read, so the loop ends but the
    // function goes on.
    if (!blocks.seekable()) {
      result.writer_fails = true;
      break;
    }
    const PatchBlock& block = blocks.block();
    for (uint64_t laid = 0; laid < block.length;) {
      const unsigned char* data;
      const size_t got = blocks.TakeBytes(&data, block.length - laid);
      if (got == 0) return result;
      overlay.Put(block.start + laid, data, got);
      laid += got;
    }
  }
  // This runs after that break too, so writer_fails can come back with ok true.
  if (!entries->SkipData(entries->data_left())) return result;  // records the writer never reads
  overlay.Finish();
  result.ok = overlay.ok();
  result.old_md5 = overlay.old_md5();
  result.new_md5 = overlay.result_md5();
  result.new_length = overlay.length();
  return result;
}
