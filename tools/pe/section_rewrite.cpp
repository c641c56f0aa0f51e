// ReplaceResourceSection.
#include "tools/pe/section_rewrite.h"

#include <cstdio>

#include "tools/pe/pe_result.h"

namespace {

constexpr uint32_t kScnInitializedData = 0x40;
constexpr uint16_t kRelocAbsolute = 0;  // padding to a 4-byte block size
constexpr uint16_t kRelocHighLow = 3;   // a 32-bit address, the only kind an i386 image needs
constexpr uint32_t kDebugEntrySize = 28;
const char* const kDirectoryNames[] = {
    "export",         "import",       "resource",       "exception", "certificate",        "relocation",
    "debug",          "architecture", "global pointer", "TLS",       "load configuration", "bound import",
    "import address", "delay import", "runtime",        "reserved"};

int Refuse(std::string* why, const std::string& text) {
  *why = text;
  return kPeCannotMove;
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// The file offset of `length` bytes at `rva`, when one section's file data holds them all.
bool RvaToOffset(const PeImage& image, uint32_t rva, uint32_t length, uint32_t* offset) {
  for (const PeSection& s : image.sections) {
    if (rva < s.virtual_address) continue;
    const uint64_t in = rva - s.virtual_address;
    if (Within(in, length, s.raw_size) && Within(in, length, s.memory_size())) {
      *offset = static_cast<uint32_t>(s.raw_offset + in);
      return true;
    }
  }
  return false;
}

// Base relocations: every address that the loader patches, which is every absolute address in
// the image. None may lie in or point at memory from `from` on, which is about to move.
int CheckRelocations(const Bytes& file, const PeImage& image, uint32_t from, uint32_t image_end, std::string* why) {
  const PeDirectory dir = image.directories.size() > kDirBaseReloc ? image.directories[kDirBaseReloc] : PeDirectory();
  if (dir.rva == 0 || dir.size == 0)
    return Refuse(why,
                  "sections follow the resource section, and the image has no base relocations to show that "
                  "nothing refers to their addresses");
  uint32_t table = 0;
  if (!RvaToOffset(image, dir.rva, dir.size, &table)) return Refuse(why, "the base relocations lie outside the file");
  for (uint32_t at = 0; at + 8 <= dir.size;) {
    const uint32_t page = Get32(file, table + at);
    const uint32_t block = Get32(file, table + at + 4);
    if (block < 8 || block > dir.size - at) return Refuse(why, "a malformed block of base relocations");
    for (uint32_t k = 8; k + 2 <= block; k += 2) {
      const uint16_t entry = Get16(file, table + at + k);
      const uint16_t type = entry >> 12;
      if (type == kRelocAbsolute) continue;
      if (type != kRelocHighLow) return Refuse(why, "a base relocation of type " + std::to_string(type));
      const uint64_t site = uint64_t{page} + (entry & 0xFFF);
      uint32_t site_offset = 0;
      if (site + 4 > from || !RvaToOffset(image, static_cast<uint32_t>(site), 4, &site_offset))
        return Refuse(why, "a base relocation at " + Hex(site) + " lies in the resource section or after it");
      const uint64_t target = uint64_t{Get32(file, site_offset)} - image.image_base;
      if (Get32(file, site_offset) >= image.image_base && target >= from && target < image_end)
        return Refuse(why, "an address at " + Hex(site) + " points into the resource section or after it");
    }
    at += block;
  }
  return kPeOk;
}

// Debug data is found by file offset as well as by address; neither may be about to move.
int CheckDebugDirectory(const Bytes& file, const PeImage& image, uint32_t from_rva, uint32_t from_offset,
                        std::string* why) {
  if (image.directories.size() <= kDirDebug || image.directories[kDirDebug].size == 0) return kPeOk;
  const PeDirectory dir = image.directories[kDirDebug];
  uint32_t at = 0;
  if (dir.rva >= from_rva) return Refuse(why, "the debug directory lies in the resource section or after it");
  if (!RvaToOffset(image, dir.rva, dir.size, &at)) return Refuse(why, "the debug directory lies outside the file");
  for (uint32_t k = 0; k + kDebugEntrySize <= dir.size; k += kDebugEntrySize) {
    const uint32_t rva = Get32(file, at + k + 20), offset = Get32(file, at + k + 24);
    if ((rva != 0 && rva >= from_rva) || offset >= from_offset)
      return Refuse(why, "debug data lies in the resource section or after it");
  }
  return kPeOk;
}

// How far the resource section's end moves, in memory and in the file.
struct Move {
  uint64_t old_memory_end = 0;  // the section's end in memory, aligned
  int64_t delta_va = 0;
  uint32_t old_raw_end = 0;  // the end of its file data
  uint64_t new_raw_size = 0;
  int64_t delta_raw = 0;
  uint32_t old_image_size = 0;
};

Move PlanMove(const Bytes& file, const PeImage& image, const PeSection& rs, const Bytes& content) {
  const uint32_t sa = image.section_alignment, fa = image.file_alignment;
  Move m;
  m.old_memory_end = AlignUp(uint64_t{rs.virtual_address} + rs.memory_size(), sa);
  const uint64_t new_memory_end = AlignUp(uint64_t{rs.virtual_address} + content.size(), sa);
  m.delta_va = static_cast<int64_t>(new_memory_end) - static_cast<int64_t>(m.old_memory_end);
  m.old_raw_end = rs.raw_offset + rs.raw_size;
  m.new_raw_size = AlignUp(content.size(), fa);
  m.delta_raw = static_cast<int64_t>(m.new_raw_size) - static_cast<int64_t>(rs.raw_size);
  m.old_image_size = Get32(file, image.optional_offset + kOptSizeOfImage);
  return m;
}

// The other sections lie wholly before or wholly after the resources, in the same order in
// memory and in the file. `memory_follows` tells whether any lies after them in memory.
int CheckSectionOrder(const PeImage& image, size_t section_index, const Move& m, bool* memory_follows,
                      std::string* why) {
  const PeSection& rs = image.sections[section_index];
  *memory_follows = false;
  for (size_t i = 0; i < image.sections.size(); ++i) {
    if (i == section_index) continue;
    const PeSection& s = image.sections[i];
    const bool above = s.virtual_address > rs.virtual_address;
    if (above && s.virtual_address < m.old_memory_end)
      return Refuse(why, "section " + s.name + " overlaps the resources");
    if (!above && uint64_t{s.virtual_address} + s.memory_size() > rs.virtual_address)
      return Refuse(why, "section " + s.name + " overlaps the resources");
    if (s.raw_size != 0 && s.raw_offset < m.old_raw_end && s.raw_offset + s.raw_size > rs.raw_offset)
      return Refuse(why, "the file data of section " + s.name + " overlaps the resources");
    if (s.raw_size != 0 && above != (s.raw_offset >= m.old_raw_end))
      return Refuse(why, "section " + s.name + " is ordered differently in memory and in the file");
    *memory_follows = *memory_follows || above;
  }
  return kPeOk;
}

// Memory that moves holds nothing the image refers to: no data directory but the relocations
// (which the rewrite moves along), no entry point, no address a relocation patches.
int CheckMovedMemory(const Bytes& file, const PeImage& image, const PeSection& rs, const Move& m, std::string* why) {
  for (size_t d = 0; d < image.directories.size(); ++d) {
    if (d == kDirResource || d == kDirBaseReloc || d == kDirSecurity || d == kDirDebug) continue;
    const PeDirectory& dir = image.directories[d];
    if (dir.size != 0 && dir.rva >= rs.virtual_address)
      return Refuse(why,
                    std::string("the ") + kDirectoryNames[d] + " directory lies in the resource section or after it");
  }
  if (Get32(file, image.optional_offset + kOptAddressOfEntryPoint) >= rs.virtual_address)
    return Refuse(why, "the entry point lies in the resource section or after it");
  return CheckRelocations(file, image, rs.virtual_address, m.old_image_size, why);
}

// Everything that may move may be moved: file data by whole file-alignment units, memory only
// when nothing refers to it, debug data not at all, and the result within an image's limits.
int CheckMovable(const Bytes& file, const PeImage& image, size_t section_index, const Move& m, std::string* why) {
  const PeSection& rs = image.sections[section_index];
  bool memory_follows = false;
  int rc = CheckSectionOrder(image, section_index, m, &memory_follows, why);
  if (rc != kPeOk) return rc;
  const bool file_follows = m.old_raw_end < file.size();
  if (file_follows && m.delta_raw % image.file_alignment != 0)
    return Refuse(why, "the resource section's file size is not a multiple of the file alignment");
  if (memory_follows) {
    rc = CheckMovedMemory(file, image, rs, m, why);
    if (rc != kPeOk) return rc;
  }
  rc = CheckDebugDirectory(file, image, rs.virtual_address, rs.raw_offset, why);
  if (rc != kPeOk) return rc;
  if (uint64_t{file.size()} + m.delta_raw > UINT32_MAX || uint64_t{m.old_image_size} + m.delta_va > 0x7FFFFFFF)
    return Refuse(why, "the installer would be larger than an image can be");
  return kPeOk;
}

// The new file: everything before the section, its new content padded to the file alignment,
// then everything that followed it.
void LayOut(const Bytes& file, const PeSection& rs, const Bytes& content, const Move& m, Bytes* out) {
  out->assign(file.begin(), file.begin() + rs.raw_offset);
  out->insert(out->end(), content.begin(), content.end());
  out->resize(rs.raw_offset + m.new_raw_size, 0);
  out->insert(out->end(), file.begin() + m.old_raw_end, file.end());
}

// The headers made to agree with the new layout: the section table, the resource and
// relocation directories, the image and initialised data sizes, the COFF symbol table.
void UpdateHeaders(const PeImage& image, size_t section_index, const Bytes& content, const Move& m, Bytes* out) {
  const PeSection& rs = image.sections[section_index];
  Put32(out, rs.header_offset + 8, static_cast<uint32_t>(content.size()));
  Put32(out, rs.header_offset + 16, static_cast<uint32_t>(m.new_raw_size));
  for (size_t i = 0; i < image.sections.size(); ++i) {
    const PeSection& s = image.sections[i];
    if (i == section_index) continue;
    if (s.virtual_address > rs.virtual_address)
      Put32(out, s.header_offset + 12, static_cast<uint32_t>(s.virtual_address + m.delta_va));
    if (s.raw_size != 0 && s.raw_offset >= m.old_raw_end)
      Put32(out, s.header_offset + 20, static_cast<uint32_t>(s.raw_offset + m.delta_raw));
  }
  const uint32_t dirs = image.optional_offset + kOptDirectories;
  Put32(out, dirs + 8 * kDirResource + 4, static_cast<uint32_t>(content.size()));
  if (image.directories.size() > kDirBaseReloc && image.directories[kDirBaseReloc].rva > rs.virtual_address)
    Put32(out, dirs + 8 * kDirBaseReloc, static_cast<uint32_t>(image.directories[kDirBaseReloc].rva + m.delta_va));
  Put32(out, image.optional_offset + kOptSizeOfImage, static_cast<uint32_t>(m.old_image_size + m.delta_va));
  if (rs.characteristics & kScnInitializedData) {
    const uint32_t at = image.optional_offset + kOptSizeOfInitializedData;
    Put32(out, at, static_cast<uint32_t>(Get32(*out, at) + m.delta_raw));
  }
  if (image.symbol_table_offset >= m.old_raw_end)
    Put32(out, image.file_header_offset + kFileSymbolTable,
          static_cast<uint32_t>(image.symbol_table_offset + m.delta_raw));
}

}  // namespace

int ReplaceResourceSection(const Bytes& file, const PeImage& image, size_t section_index, const Bytes& content,
                           Bytes* out, std::string* why) {
  const PeSection& rs = image.sections[section_index];
  // 1. A signature covers the bytes about to change.
  if (image.directories.size() > kDirSecurity && image.directories[kDirSecurity].size != 0)
    return Refuse(why, "the image is signed; stamp an unsigned stub and sign the installer afterwards");
  // 2. How far the section's end moves, and whether what follows it can move that far.
  const Move move = PlanMove(file, image, rs, content);
  const int rc = CheckMovable(file, image, section_index, move, why);
  if (rc != kPeOk) return rc;
  // 3. The new file, its headers, its checksum.
  LayOut(file, rs, content, move, out);
  UpdateHeaders(image, section_index, content, move, out);
  Put32(out, image.optional_offset + kOptCheckSum, PeChecksum(*out, image.optional_offset + kOptCheckSum));
  return kPeOk;
}
