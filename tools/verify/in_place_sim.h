// An in-place entry applied in memory, as a stream: the entry's blocks taken from the payload
// stream by the block writer's own steps and laid over the old file by the engine's own overlay
// (engine/block_overlay.h), the old file read once from the front, the result digested (and
// copied out when asked).
#pragma once

#include <cstdio>

#include "engine/entry_cursor.h"

struct InPlaceResult {
  bool ok = false;            // false: the payload stream failed, or `old` or `out` could not be used
  bool writer_fails = false;  // the block writer would fail on a record (its seek)
  Digest old_md5{};           // digest of `old` as read, all of it
  Digest new_md5{};           // digest of the file the block writer would leave
  uint64_t new_length = 0;    // its length
};

// Reads the data of the in-place entry `entries` stands on and `old` to its end, producing what
// the block writer makes of `old`. `out`, when given, receives the result.
InPlaceResult SimulateInPlace(EntryCursor* entries, FILE* old, FILE* out);
