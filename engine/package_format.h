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

// Where each field lies: the preamble's from the start of the package, the header's from
// package offset 8, an entry head's from the start of the entry, a block head's from the start
// of the block. The engine's readers and the toolkit's writer both take them from here.
constexpr uint32_t kMagicAt = 0;
constexpr uint32_t kFormatVersionAt = 4;
constexpr uint32_t kHeaderSizeAt = 6;
constexpr uint32_t kBaseVersionAt = 0;
constexpr uint32_t kFlagsAt = 4;
constexpr uint32_t kPayloadMd5At = 6;
constexpr uint32_t kPayloadSizeAt = 24;
constexpr uint32_t kEntryPathAt = 0;
constexpr uint32_t kEntryOldMd5At = 260;
constexpr uint32_t kEntryNewMd5At = 276;
constexpr uint32_t kEntryFileSizeAt = 292;
constexpr uint32_t kEntryDataSizeAt = 296;
constexpr uint32_t kBlockSkipAt = 0;
constexpr uint32_t kBlockLengthAt = 4;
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
  h.base_version = ReadU32(p + kBaseVersionAt);
  h.flags = p[kFlagsAt];
  std::memcpy(h.payload_md5, p + kPayloadMd5At, 16);
  h.payload_size = ReadU32(p + kPayloadSizeAt);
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
  e.path = reinterpret_cast<const char*>(p + kEntryPathAt);
  e.old_md5 = p + kEntryOldMd5At;
  e.new_md5 = p + kEntryNewMd5At;
  e.file_size = ReadU32(p + kEntryFileSizeAt);
  e.data_size = ReadU32(p + kEntryDataSizeAt);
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

inline BlockHead ReadBlockHead(const unsigned char* p) {
  return {ReadU32(p + kBlockSkipAt), ReadU32(p + kBlockLengthAt)};
}

// The offset of the entry after the one at `offset`, in unsigned 32-bit arithmetic.
inline uint32_t NextEntryOffset(uint32_t offset, const PatchEntry& e) { return offset + kEntryHeadSize + e.data_size; }
