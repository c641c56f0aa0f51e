// What an in-place entry makes of a file, computed without writing it: the result streamed from
// the old content with the blocks laid over it, the blocks read by the block writer's own steps
// (BlockCursor, entry_cursor.h).
//
// The check before the first write (target_check.h) and the dry run of the toolkit both compute
// an entry's result here, so that what one foretells is what the other refuses. Nothing here
// allocates: the caller lends the one buffer the old content is read through.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/md5.h"

// The content an entry is laid over: a file read from its current position to its end, or bytes
// in memory (what a whole-file entry of the same package puts there first).
struct OldContent {
  FILE* file = nullptr;
  const unsigned char* bytes = nullptr;
  uint64_t size = 0;  // of `bytes`
};

// The result, front to back: old bytes up to each block, zeros where a block lies past the old
// end, the block's bytes in place of as many old ones, then the old bytes after the last block.
// It is digested as it passes and, when `out` is given, written there. The file is never
// shortened, and a block of no bytes does not lengthen it.
class BlockOverlay {
 public:
  // `chunk` (`chunk_size` bytes, at least 1) is read through and must outlive the overlay.
  // With `digest_old` the old content is digested too, all of it.
  BlockOverlay(const OldContent& old, unsigned char* chunk, size_t chunk_size, bool digest_old, FILE* out = nullptr);

  // Lays `n` bytes at file position `start`, which is no less than the end of what was laid
  // before (a block may come in several pieces).
  void Put(uint64_t start, const unsigned char* bytes, size_t n);

  // Passes the old bytes after the last block and finalizes the digests.
  void Finish();

  // False when the old content could not be read or `out` not written.
  bool ok() const { return ok_; }
  uint64_t length() const { return produced_; }  // of the result, after Finish
  Digest result_md5() const { return Final(result_md5_); }
  Digest old_md5() const { return Final(old_md5_); }  // with `digest_old`

 private:
  // Moves up to `n` old bytes to the result (`keep`) or drops them; returns how many there were.
  uint64_t TakeOld(uint64_t n, bool keep);
  void Emit(const unsigned char* bytes, size_t n);
  static Digest Final(const Md5Context& md5);

  OldContent old_;
  unsigned char* chunk_;
  size_t chunk_size_;
  bool digest_old_;
  FILE* out_;
  bool ok_ = true;
  bool old_ended_ = false;
  uint64_t old_taken_ = 0;  // old bytes read so far
  uint64_t produced_ = 0;   // result bytes so far
  Md5Context result_md5_;
  Md5Context old_md5_;
};

// Whether a result is what the entry records: `file_size` bytes with digest `new_md5`.
bool ResultIsNew(uint64_t length, const Digest& digest, uint32_t file_size, const unsigned char* new_md5);
