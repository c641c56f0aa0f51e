// Writes patch packages: entries, blocks, payload, header. Used by the toolkit, the demo
// and the tests, which also use it to write packages that break the rules on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/digest.h"

Digest Md5Of(const std::string& bytes);

struct BlockSpec {
  BlockSpec() = default;
  BlockSpec(uint32_t skip_bytes, std::string new_bytes, std::optional<uint32_t> stated_length = std::nullopt)
      : skip(skip_bytes), bytes(std::move(new_bytes)), length(stated_length) {}
  uint32_t skip = 0;
  std::string bytes;
  std::optional<uint32_t> length;  // written instead of bytes.size() when set
};

struct EntrySpec {
  std::string path;  // code page 936; cut to fit the 260-byte field
  Digest old_md5{};
  Digest new_md5{};
  uint32_t file_size = 0;
  std::string data;
  std::optional<uint32_t> data_size;  // written instead of data.size() when set
  bool terminate_path = true;         // false: the field is filled without a NUL
};

EntrySpec SkipEntry(const std::string& path, const std::string& data = "");
EntrySpec WholeFileEntry(const std::string& path, const std::string& content);
// An in-place entry; `old_md5` must not be empty (the digests select the kind).
EntrySpec InPlaceEntry(const std::string& path, uint32_t file_size, const std::vector<BlockSpec>& blocks,
                       const Digest& old_md5, const Digest& new_md5);

// The fixed-size heads, written into caller-provided room: the 300-byte entry head (`path` is
// code page 936, at most 259 bytes), the 8-byte block head, and the preamble with the 28-byte
// header (kPreambleSize + kHeaderSize bytes). A streaming writer uses these directly.
void WriteEntryHead(unsigned char* head, const std::string& path, const Digest& old_md5, const Digest& new_md5,
                    uint32_t file_size, uint32_t data_size);
void WriteBlockHead(unsigned char* head, uint32_t skip, uint32_t length);
void WritePackageHead(unsigned char* head, uint32_t base_version, bool compressed, const Digest& payload_md5,
                      uint32_t payload_size);

std::string EncodeBlocks(const std::vector<BlockSpec>& blocks);
std::string EncodeEntry(const EntrySpec& entry);
std::string EncodePayload(const std::vector<EntrySpec>& entries);

// bzip2 at block size 9.
std::string Compress(const std::string& bytes);

struct PackageParts {
  uint32_t base_version = 0;
  bool compressed = true;
  uint8_t extra_flags = 0;  // bits 1..7
  uint32_t magic = 0x4455584D;
  uint16_t format_version = 1;
  uint16_t header_size = 28;
  std::string payload;                   // uncompressed
  std::optional<uint32_t> payload_size;  // written instead of payload.size()
  std::optional<Digest> payload_md5;     // written instead of the payload's digest
  std::optional<std::string> stored;     // written instead of the (compressed) payload
  std::string trailing;                  // bytes appended after the stored payload
};

std::string EncodePackage(const PackageParts& layout);
