// The patch package's byte layout: preamble, header, entries and blocks.
//
// Every integer is unsigned little-endian at an unaligned offset. The readers here only
// decode; they never check bounds, which is the caller's duty (see package_check.h).
#pragma once

#include <cstdint>
#include <cstring>

constexpr uint32_t kPackageMagic = 0x4455584D;  // "MXUD"
constexpr uint16_t kFormatVersion = 1;
constexpr uint32_t kPreambleSize = 8;
constexpr uint32_t kHeaderSize = 28;  // bytes read as the header, whatever header_size says
constexpr uint32_t kEntryHeadSize = 300;
constexpr uint32_t kEntryPathSize = 260;
constexpr uint32_t kBlockHeadSize = 8;
// The block writer seeks with the C runtime's signed 32-bit offsets, whose position cannot
// pass 2 GiB - 1 on the installer's runtime: no block may start beyond this, and no skip be
// larger. Bytes written by a block may run on past it.
constexpr uint32_t kMaxBlockStart = 0x7FFFFFFF;
constexpr uint8_t kFlagCompressed = 0x01;

inline uint16_t ReadU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t ReadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}

inline void WriteU16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

inline void WriteU32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A digest is empty when all 16 bytes are zero.
inline bool IsEmptyDigest(const unsigned char* digest) {
  for (int i = 0; i < 16; ++i)
    if (digest[i] != 0) return false;
  return true;
}

// The 28 header bytes at package offset 8.
struct PackageHeader {
  uint32_t base_version;
  uint8_t flags;
  unsigned char payload_md5[16];
  uint32_t payload_size;
};

// Decodes the 28 bytes at `p` (package offset 8).
inline PackageHeader ReadPackageHeader(const unsigned char* p) {
  PackageHeader h;
  h.base_version = ReadU32(p + 0);
  h.flags = p[4];
  std::memcpy(h.payload_md5, p + 6, 16);
  h.payload_size = ReadU32(p + 24);
  return h;
}

enum class EntryKind { kSkip, kWholeFile, kInPlace };

// One entry's head, decoded from the 300 bytes at `p`; `data` points right behind the head.
struct PatchEntry {
  const unsigned char* head;
  const char* path;  // 260-byte field; NUL-terminated only in a well-formed package
  const unsigned char* old_md5;
  const unsigned char* new_md5;
  uint32_t file_size;
  uint32_t data_size;
  const unsigned char* data;
};

inline PatchEntry ReadEntry(const unsigned char* p) {
  PatchEntry e;
  e.head = p;
  e.path = reinterpret_cast<const char*>(p);
  e.old_md5 = p + 260;
  e.new_md5 = p + 276;
  e.file_size = ReadU32(p + 292);
  e.data_size = ReadU32(p + 296);
  e.data = p + kEntryHeadSize;
  return e;
}

// The kind follows from the digests alone: old empty and new empty is a skip, old empty
// alone a whole file, old not empty an in-place update.
inline EntryKind KindOf(const PatchEntry& e) {
  if (!IsEmptyDigest(e.old_md5)) return EntryKind::kInPlace;
  return IsEmptyDigest(e.new_md5) ? EntryKind::kSkip : EntryKind::kWholeFile;
}

// One in-place block's head, decoded from the 8 bytes at `p`; its `length` bytes follow it.
struct BlockHead {
  uint32_t skip;    // bytes to move forward before writing
  uint32_t length;  // bytes written
};

inline BlockHead ReadBlockHead(const unsigned char* p) { return {ReadU32(p), ReadU32(p + 4)}; }

// The offset of the entry after the one at `offset`, in unsigned 32-bit arithmetic.
inline uint32_t NextEntryOffset(uint32_t offset, const PatchEntry& e) { return offset + kEntryHeadSize + e.data_size; }
