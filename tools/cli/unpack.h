// Decompression of a package's bzip2 payload for inspection, with the installer's outcome
// (one stream, exactly the expected length) but memory that grows only with the output, so a
// header that claims 4 GiB costs nothing until the stream really yields it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Unpacked {
  bool ok = false;
  std::string failure;      // when not ok: what went wrong, in English
  uint32_t trailing = 0;    // bytes after the end of the stream, which the installer ignores
  bool over_limit = false;  // the stream went on past `max_held` bytes: stopped there, not held
  std::vector<unsigned char> payload;
};

// Decompresses the one bzip2 stream at the start of `stored`; ok when it ends and yields
// exactly `expected` bytes. At most `max_held` bytes are ever held: a stream that yields more
// while more are expected stops there with over_limit set.
Unpacked UnpackPayload(const unsigned char* stored, uint32_t stored_size, uint32_t expected,
                       uint32_t max_held = UINT32_MAX);
