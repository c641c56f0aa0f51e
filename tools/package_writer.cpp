// Package writer.
#include "tools/package_writer.h"

#include <bzlib.h>

#include <algorithm>
#include <stdexcept>

#include "engine/md5.h"
#include "engine/package_format.h"
#include "engine/version.h"

// Builds update packages as byte strings in memory, from specs whose optional fields can override
// values otherwise derived from the data. An entry maker fills an EntrySpec, EncodeEntry turns it
// into a fixed head followed by its data, and EncodePayload joins the entries in the order given.
// EncodePackage then puts the preamble and header before the payload, compressed or plain.
Digest Md5Of(const std::string& bytes) {
  Digest d;
  Md5Digest(bytes.data(), static_cast<uint32_t>(bytes.size()), d.data());
  return d;
}

EntrySpec SkipEntry(const std::string& path, const std::string& data) {
  EntrySpec e;
  e.path = path;
  e.data = data;
  return e;
}

EntrySpec WholeFileEntry(const std::string& path, const std::string& content) {
  EntrySpec e;
  e.path = path;
  e.new_md5 = Md5Of(content);
  // An all-zero digest gets a first byte of 1, so a whole-file entry never carries an all-zero
  // new_md5.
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

static void AppendU32(std::string* out, uint32_t v) {
  unsigned char b[4];
  WriteU32(b, v);
  out->append(reinterpret_cast<char*>(b), 4);
}

std::string EncodeBlocks(const std::vector<BlockSpec>& blocks) {
  std::string out;
  for (const BlockSpec& b : blocks) {
    AppendU32(&out, b.skip);
    // A set length replaces only the number in the head; the bytes follow in full, so the two can
    // disagree. Without it, skip 5 with bytes "abc" gives 5, 3, "abc": 11 bytes.
    AppendU32(&out, b.length.value_or(static_cast<uint32_t>(b.bytes.size())));
    out += b.bytes;
  }
  return out;
}

std::string EncodeEntry(const EntrySpec& e) {
  std::string head(kEntryHeadSize, '\0');
  // A terminated path gives up the field's last byte, which stays zero; a longer path is cut to
  // fit.
  size_t room = e.terminate_path ? kEntryPathSize - 1 : kEntryPathSize;
  head.replace(0, std::min(room, e.path.size()), e.path.substr(0, room));
  // Overwrites the zero padding, so that an unterminated short path has no zero byte anywhere in
  // its field.
  if (!e.terminate_path && e.path.size() < kEntryPathSize)
    std::fill(head.begin() + static_cast<long>(e.path.size()), head.begin() + kEntryPathSize, 'x');
  std::copy(e.old_md5.begin(), e.old_md5.end(), head.begin() + 260);
  std::copy(e.new_md5.begin(), e.new_md5.end(), head.begin() + 276);
  auto* p = reinterpret_cast<unsigned char*>(&head[0]);
  WriteU32(p + 292, e.file_size);
  WriteU32(p + 296, e.data_size.value_or(static_cast<uint32_t>(e.data.size())));
  return head + e.data;
}

std::string EncodePayload(const std::vector<EntrySpec>& entries) {
  std::string out;
  for (const EntrySpec& e : entries) out += EncodeEntry(e);
  return out;
}

std::string Compress(const std::string& bytes) {
  // bzip2's documented worst case: 1% more plus 600 bytes.
  unsigned int capacity = static_cast<unsigned int>(bytes.size() + bytes.size() / 100 + 601);
  // The added 601 covers the fraction the division drops: 150 bytes get 150 + 1 + 601 = 752. The
  // call replaces capacity with the compressed length.
  std::string out(capacity, '\0');
  int rc = BZ2_bzBuffToBuffCompress(&out[0], &capacity, const_cast<char*>(bytes.data()),
                                    static_cast<unsigned int>(bytes.size()), 9, 0, 0);
  if (rc != BZ_OK) throw std::runtime_error("bzip2 compression failed");
  out.resize(capacity);
  return out;
}

std::string EncodePackage(const PackageSpec& layout) {
  std::string out(kPreambleSize + std::max<size_t>(layout.header_size, kHeaderSize), '\0');
  auto* p = reinterpret_cast<unsigned char*>(&out[0]);
  WriteU32(p, layout.magic);
  WriteU16(p + 4, layout.format_version);
  WriteU16(p + 6, layout.header_size);
  WriteU32(p + 8, layout.base_version);
  // Bit 0 of extra_flags is masked off: 0x03 contributes only 0x02.
  p[12] = static_cast<unsigned char>((layout.compressed ? kFlagCompressed : 0) | (layout.extra_flags & 0xFE));
  // Digest and size describe the uncompressed payload, even when `stored` supplies the body.
  Digest md5 = layout.payload_md5.value_or(Md5Of(layout.payload));
  std::copy(md5.begin(), md5.end(), out.begin() + 14);
  WriteU32(p + 32, layout.payload_size.value_or(static_cast<uint32_t>(layout.payload.size())));
  // The 28 header bytes are always written; with a header_size below 28 the reader's payload
  // starts inside them.
  std::string stored = layout.stored ? *layout.stored : (layout.compressed ? Compress(layout.payload) : layout.payload);
  return out + stored + layout.trailing;
}

int32_t VersionNumber(const std::string& text) { return ParseVersion(text.c_str()); }
