// An in-place entry applied in memory, as a stream: the old file read once from the front,
// the entry's blocks merged in at their positions, the result digested (and copied out when
// asked) without ever holding the file.
#pragma once

#include <cstdio>

#include "engine/package_format.h"
#include "tools/verify/payload_stream.h"

struct InPlaceResult {
  bool ok = false;     // false: the payload stream failed, or `old` or `out` could not be used
  Md5Bytes old_md5{};  // digest of `old` as read, all of it
  Md5Bytes new_md5{};  // digest of the file the block writer would leave
};

// Reads the entry's `data_size` data bytes from `stream` and `old` to its end, producing what
// the block writer makes of `old`: it stops once the running position reaches `file_size`
// (with a `file_size` of 0 it writes nothing), a block past the old end extends the file with
// zero bytes before it, the file is never shortened. `out`, when given, receives the result.
// The blocks are those of a well-formed entry (they fill the data, positions within 4 GiB).
InPlaceResult SimulateInPlace(PayloadStream* stream, const PatchEntry& e, FILE* old, FILE* out);
