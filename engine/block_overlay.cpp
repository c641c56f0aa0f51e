// BlockOverlay.
#include "engine/block_overlay.h"

#include <algorithm>
#include <cstring>

// Lays new blocks over old content in one forward pass, without seeking: Put carries old bytes up
// to a block, then the block itself, and Finish carries the rest. Blocks must come in ascending
// order without overlap, since output already emitted is not revisited. Without an output file the
// pass only computes digests and the length.
BlockOverlay::BlockOverlay(const OldContent& old, unsigned char* chunk, size_t chunk_size, bool digest_old, FILE* out)
    : old_(old), chunk_(chunk), chunk_size_(chunk_size), digest_old_(digest_old), out_(out) {}

void BlockOverlay::Emit(const unsigned char* bytes, size_t n) {
  if (n == 0) return;
  result_md5_.Update(bytes, static_cast<uint32_t>(n));
  if (out_ != nullptr && std::fwrite(bytes, 1, n, out_) != n) ok_ = false;
  produced_ += n;
}

// Returns less than n only once the old content has ended; dropped bytes still count in the old
// digest.
uint64_t BlockOverlay::TakeOld(uint64_t n, bool keep) {
  uint64_t taken = 0;
  while (taken < n && !old_ended_) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n - taken, chunk_size_));
    const unsigned char* bytes = chunk_;
    size_t got;
    if (old_.file != nullptr) {
      got = std::fread(chunk_, 1, want, old_.file);
      if (got < want) {
        old_ended_ = true;
        if (std::ferror(old_.file)) ok_ = false;
      }
    } else {
      bytes = old_.bytes + old_taken_;
      got = static_cast<size_t>(std::min<uint64_t>(want, old_.size - old_taken_));
      if (got < want) old_ended_ = true;
    }
    if (digest_old_) old_md5_.Update(bytes, static_cast<uint32_t>(got));
    if (keep) Emit(bytes, got);
    old_taken_ += got;
    taken += got;
  }
  return taken;
}

void BlockOverlay::Put(uint64_t start, const unsigned char* bytes, size_t n) {
  if (n == 0) return;  // a seek alone does not lengthen the file
  // Old bytes up to the block; past the old end, the zeros a seek beyond the end leaves.
  const uint64_t gap = start - produced_;
  // With 10 old bytes and a first block at 12, this keeps 10 and the loop adds 2 zeros. A start
  // below produced_ would wrap the gap.
  const uint64_t kept = TakeOld(gap, true);
  static const unsigned char kZeros[4096] = {};
  for (uint64_t zeros = gap - kept; zeros > 0;) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(zeros, sizeof kZeros));
    Emit(kZeros, step);
    zeros -= step;
  }
  TakeOld(n, false);  // overwritten
  Emit(bytes, n);
}

// The count is unreachable; the old content's end stops the loop.
void BlockOverlay::Finish() { TakeOld(UINT64_MAX, true); }

// Finishing a copy leaves the running digest unchanged.
Digest BlockOverlay::Final(const Md5Context& md5) {
  Md5Context copy = md5;
  return copy.Finish();
}

bool ResultIsNew(uint64_t length, const Digest& digest, uint32_t file_size, const unsigned char* new_md5) {
  return length == file_size && std::memcmp(digest.data(), new_md5, 16) == 0;
}
