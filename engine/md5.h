// MD5 message digest (RFC 1321) as a small object: build, Update any number of times,
// Finalize once, CopyDigest (or Finish, which does both and returns the Digest). One object per
// message; no memory outside itself.
#pragma once

#include <cstdint>

#include "engine/digest.h"

class Md5Context {
 public:
  Md5Context();

  // Takes in `length` bytes. Whole 64-byte blocks are transformed straight from `input`.
  // Does nothing once finalized.
  void Update(const void* input, uint32_t length);

  // Pads, appends the bit count and stores the digest. A second call does nothing.
  void Finalize();

  // Copies the 16-byte digest to `out` once finalized; leaves `out` untouched before.
  void CopyDigest(unsigned char* out) const;

  // Finalize, then the digest as a value.
  Digest Finish();

 private:
  // Runs the compression function over `count` consecutive 64-byte blocks at `block`.
  void Transform(const unsigned char* block, uint32_t count);

  uint32_t state[4];
  uint32_t count[2];  // bits taken in, low word first
  unsigned char buffer[64];
  unsigned char digest[16];
  bool finalized;
};

// One-call helper: the digest of `length` bytes at `data`.
Digest Md5Digest(const void* data, uint32_t length);
