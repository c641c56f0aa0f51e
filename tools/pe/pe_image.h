// The headers of a PE32 i386 image: where the fields that a resource rewrite changes live, and
// the section table. The reader checks that every header and every section's file data lies
// within the file, so that later steps may index the bytes freely.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pe/pe_bytes.h"

// Data directory slots this code knows by name.
constexpr uint32_t kDirSecurity = 4;  // a file offset (certificates), not an address
constexpr uint32_t kDirResource = 2;
constexpr uint32_t kDirBaseReloc = 5;
constexpr uint32_t kDirDebug = 6;

struct PeSection {
  std::string name;  // up to 8 bytes, as stored
  uint32_t virtual_size = 0;
  uint32_t virtual_address = 0;
  uint32_t raw_size = 0;
  uint32_t raw_offset = 0;
  uint32_t characteristics = 0;
  uint32_t header_offset = 0;  // of its 40-byte entry in the section table

  // The extent in memory: a zero virtual size means the raw size.
  uint32_t memory_size() const { return virtual_size != 0 ? virtual_size : raw_size; }
};

struct PeDirectory {
  uint32_t rva = 0;
  uint32_t size = 0;
};

struct PeImage {
  uint32_t file_header_offset = 0;  // the COFF header, right after "PE\0\0"
  uint32_t optional_offset = 0;
  uint32_t image_base = 0;
  uint32_t section_alignment = 0;
  uint32_t file_alignment = 0;
  uint32_t size_of_headers = 0;
  uint32_t symbol_table_offset = 0;  // COFF symbols of an unstripped image, 0 when none
  std::vector<PeDirectory> directories;
  std::vector<PeSection> sections;
};

// Offsets of header fields, relative to PeImage::optional_offset or file_header_offset.
constexpr uint32_t kOptSizeOfInitializedData = 8;
constexpr uint32_t kOptAddressOfEntryPoint = 16;
constexpr uint32_t kOptSizeOfImage = 56;
constexpr uint32_t kOptCheckSum = 64;
constexpr uint32_t kOptDirectories = 96;
constexpr uint32_t kFileSymbolTable = 8;

// Reads the headers of `file`. kPeTruncated, kPeNotPe, kPeNotPe32 or kPeNotI386 when it is no
// PE32 i386 image whose headers and sections fit in the file; `why` then says what was found.
int ReadPeImage(const Bytes& file, PeImage* image, std::string* why);

// The index of the section that holds the resource directory (which must start it), or
// kPeNoResources with `why` set.
int FindResourceSection(const PeImage& image, size_t* index, std::string* why);

// The PE checksum of `file` with the checksum field at `checksum_offset` taken as zero.
uint32_t PeChecksum(const Bytes& file, uint32_t checksum_offset);
