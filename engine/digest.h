// The MD5 digest as a value, and its hex form: the one type and the one text every layer uses.
//
// Digest fields inside packages stay raw 16-byte arrays (the on-disk layout); DigestFrom takes
// one of them as a value. DigestHex writes all 16 bytes; whether an all-zero (empty) digest is
// shown some other way is the caller's choice (IsEmptyDigest in engine/package_format.h).
#pragma once

#include <array>
#include <cstring>
#include <string>

using Digest = std::array<unsigned char, 16>;

// The 16 bytes at `bytes` as a Digest.
inline Digest DigestFrom(const unsigned char* bytes) {
  Digest d;
  std::memcpy(d.data(), bytes, d.size());
  return d;
}

// Lower-case hex, two digits a byte: always 32 characters.
inline std::string DigestHex(const Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * digest.size());
  for (unsigned char c : digest) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}
