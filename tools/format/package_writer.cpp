// Package writer.
#include "tools/format/package_writer.h"

#include <bzlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "engine/md5.h"
#include "engine/package_format.h"

// Builds patch packages in memory from the inside out: blocks become the data of an entry, entries
// join into a payload, and the payload, compressed if asked, goes behind a preamble and header.
// The head writers lay out the fixed-size parts in the caller's room, and the encoders call them,
// so both share one layout. Stated lengths, sizes and digests replace the computed ones, which
// lets a caller write a package that contradicts itself.
Digest Md5Of(const std::string& bytes) { return Md5Digest(bytes.data(), static_cast<uint32_t>(bytes.size())); }

// Both digests stay zero, which sets this kind apart from the two below.
EntrySpec SkipEntry(const std::string& path, const std::string& data) {
  EntrySpec e;
  e.path = path;
  e.data = data;
  return e;
}

// old_md5 stays zero and new_md5 must not be, because the digests select the kind; a digest of all
// zeros therefore gets 1 as its first byte.
EntrySpec WholeFileEntry(const std::string& path, const std::string& content) {
  EntrySpec e;
  e.path = path;
  e.new_md5 = Md5Of(content);
  if (std::all_of(e.new_md5.begin(), e.new_md5.end(), [](unsigned char c) { return c == 0; })) e.new_md5[0] = 1;
  e.file_size = static_cast<uint32_t>(content.size());
  e.data = content;
  return e;
}

EntrySpec InPlaceEntry(const std::string& path, uint32_t file_size, const std::vector<BlockSpec>& blocks,
                       const Digest& old_md5, const Digest& new_md5) {
  EntrySpec e;
  e.path = path;
  e.old_md5 = old_md5;
  e.new_md5 = new_md5;
  e.file_size = file_size;
  e.data = EncodeBlocks(blocks);
  return e;
}

void WriteEntryHead(unsigned char* head, const std::string& path, const Digest& old_md5, const Digest& new_md5,
                    uint32_t file_size, uint32_t data_size) {
  // Clearing first supplies the NUL that path.copy does not write, and keeps leftovers in the
  // caller's buffer out of the package.
  std::memset(head, 0, kEntryHeadSize);
  path.copy(reinterpret_cast<char*>(head + kEntryPathAt), kEntryPathSize - 1);  // at most 259 bytes: the NUL stays
  std::memcpy(head + kEntryOldMd5At, old_md5.data(), 16);
  std::memcpy(head + kEntryNewMd5At, new_md5.data(), 16);
  WriteU32(head + kEntryFileSizeAt, file_size);
  WriteU32(head + kEntryDataSizeAt, data_size);
}

void WriteBlockHead(unsigned char* head, uint32_t skip, uint32_t length) {
  WriteU32(head + kBlockSkipAt, skip);
  WriteU32(head + kBlockLengthAt, length);
}

void WritePackageHead(unsigned char* head, uint32_t base_version, bool compressed, const Digest& payload_md5,
                      uint32_t payload_size) {
  std::memset(head, 0, kPreambleSize + kHeaderSize);
  WriteU32(head + kMagicAt, kPackageMagic);
  WriteU16(head + kFormatVersionAt, kFormatVersion);
  WriteU16(head + kHeaderSizeAt, kHeaderSize);
  unsigned char* header = head + kPreambleSize;
  WriteU32(header + kBaseVersionAt, base_version);
  header[kFlagsAt] = compressed ? kFlagCompressed : 0;
  std::memcpy(header + kPayloadMd5At, payload_md5.data(), 16);
  WriteU32(header + kPayloadSizeAt, payload_size);
}

std::string EncodeBlocks(const std::vector<BlockSpec>& blocks) {
  std::string out;
  for (const BlockSpec& b : blocks) {
    unsigned char head[kBlockHeadSize];
    // A stated length changes only the number in the head; all of b.bytes still follows.
    WriteBlockHead(head, b.skip, b.length.value_or(static_cast<uint32_t>(b.bytes.size())));
    out.append(reinterpret_cast<char*>(head), kBlockHeadSize);
    out += b.bytes;
  }
  return out;
}

std::string EncodeEntry(const EntrySpec& e) {
  std::string head(kEntryHeadSize, '\0');
  auto* p = reinterpret_cast<unsigned char*>(&head[0]);
  WriteEntryHead(p, e.path, e.old_md5, e.new_md5, e.file_size,
                 e.data_size.value_or(static_cast<uint32_t>(e.data.size())));
  if (!e.terminate_path) {
    // The whole field filled: the path, then 'x' up to the last byte.
    std::fill(head.begin(), head.begin() + kEntryPathSize, 'x');
    // Both sides of the replace have the same length, at most 260, so the fields behind the path
    // stay in place; a path of 5 bytes is followed by 255 times 'x'.
    head.replace(0, std::min<size_t>(kEntryPathSize, e.path.size()), e.path.substr(0, kEntryPathSize));
  }
  return head + e.data;
}

std::string EncodePayload(const std::vector<EntrySpec>& entries) {
  std::string out;
  for (const EntrySpec& e : entries) out += EncodeEntry(e);
  return out;
}

// The division rounds the 1% down, which the 601st byte makes up for: 250 bytes give 250 + 2 + 601
// = 853, above the worst case of 852.5.
std::string Compress(const std::string& bytes) {
  // bzip2's documented worst case: 1% more plus 600 bytes.
  unsigned int capacity = static_cast<unsigned int>(bytes.size() + bytes.size() / 100 + 601);
  std::string out(capacity, '\0');
  int rc = BZ2_bzBuffToBuffCompress(&out[0], &capacity, const_cast<char*>(bytes.data()),
                                    static_cast<unsigned int>(bytes.size()), 9, 0, 0);
  if (rc != BZ_OK) throw std::runtime_error("bzip2 compression failed");
  out.resize(capacity);
  return out;
}

std::string EncodePackage(const PackageParts& layout) {
  // A header_size above 28 leaves zero bytes between the header fields and the payload: 40 gives
  // 12 of them.
  std::string out(kPreambleSize + std::max<size_t>(layout.header_size, kHeaderSize), '\0');
  auto* p = reinterpret_cast<unsigned char*>(&out[0]);
  WritePackageHead(p, layout.base_version, layout.compressed, layout.payload_md5.value_or(Md5Of(layout.payload)),
                   layout.payload_size.value_or(static_cast<uint32_t>(layout.payload.size())));
  // These replace the regular values WritePackageHead has just written, so they must come after
  // it.
  WriteU32(p + kMagicAt, layout.magic);
  WriteU16(p + kFormatVersionAt, layout.format_version);
  WriteU16(p + kHeaderSizeAt, layout.header_size);
  // The mask drops bit 0 of extra_flags, so that 0x03 adds only 0x02.
  unsigned char* flags = p + kPreambleSize + kFlagsAt;
  *flags = static_cast<unsigned char>(*flags | (layout.extra_flags & 0xFE));
  // The 28 header bytes are always written; with a header_size below 28 the reader's payload
  // starts inside them.
  std::string stored = layout.stored ? *layout.stored : (layout.compressed ? Compress(layout.payload) : layout.payload);
  return out + stored + layout.trailing;
}
