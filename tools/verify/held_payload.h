// A package's payload held whole in memory, so that the whole-package check and the dry run of
// `verify --against` read one decoding of it instead of decoding it twice.
//
// The payload is held only when asked for and when its claimed size is at most kMaxHeldPayload
// (what the installer holds too: it decodes the payload into one buffer of that size); a larger
// claim, memory that cannot be had or a stream that fails leaves nothing held, and the checks
// then stream the payload as plain `verify` does, in bounded memory.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "engine/md5.h"

// The largest payload held whole. Beyond it a package is checked as a stream (a compression bomb
// yields gigabytes from a few kilobytes, and nothing vouches for the claim before the end).
constexpr uint32_t kMaxHeldPayload = uint32_t{1} << 30;

// The digest of each whole-file entry's data, by the payload offset of the entry's head.
using WholeFileDigests = std::unordered_map<uint32_t, Digest>;

struct HeldPayload {
  const unsigned char* data = nullptr;  // `size` bytes: `decoded`, or a stored payload in place
  uint32_t size = 0;
  std::unique_ptr<unsigned char[]> decoded;  // owns the bytes of a compressed payload
  WholeFileDigests whole_digests;            // every whole-file entry whose data lies inside

  bool held() const { return data != nullptr; }
};

// The digests of the data of every whole-file entry found by following the entry heads of the
// `size` bytes at `payload` from its start, as far as they lie inside; the files are digested on
// up to `threads` threads at once.
WholeFileDigests DigestWholeFiles(const unsigned char* payload, uint32_t size, unsigned threads);
