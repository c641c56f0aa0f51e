// ReadPeImage, FindResourceSection and PeChecksum.
#include "tools/pe/pe_image.h"

#include <cstdio>

#include "tools/pe/pe_result.h"

namespace {

// Parses the headers of a 32-bit PE image into offsets, directories and sections, finds the
// section given over to resources, and computes the image checksum. The parser works from the
// front of the file, and each bounds check comes before the reads that depend on it, so the order
// of its steps matters. Finding the resource section works only on the parsed result, while the
// checksum needs just the raw bytes and the position of its own field.
constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kFileHeaderSize = 20;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kMaxDirectories = 16;

int Fail(int code, std::string* why, const std::string& text) {
  *why = text;
  return code;
}

// Sixteen bytes are ample: "0x", eight digits and the terminator take eleven.
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

}  // namespace

int ReadPeImage(const Bytes& file, PeImage* image, std::string* why) {
  *image = PeImage();
  if (file.size() < 2 || file[0] != 'M' || file[1] != 'Z')
    return Fail(kPeNotPe, why, "not a Windows executable: it does not start with \"MZ\"");
  if (file.size() < 0x40) return Fail(kPeTruncated, why, "the file ends inside its MZ header");
  const uint32_t pe = Get32(file, 0x3C);
  // Covers the 4-byte signature, the 20-byte COFF header and the 2-byte magic, 26 bytes in all,
  // which is what gets read before the optional header's size is known.
  if (!Within(pe, 4 + kFileHeaderSize + 2, file.size()))
    return Fail(kPeTruncated, why, "the file ends before its PE header (at " + Hex(pe) + ")");
  if (Get32(file, pe) != 0x00004550) return Fail(kPeNotPe, why, "no \"PE\" signature where the MZ header points");

  const uint32_t coff = pe + 4;
  const uint32_t opt = coff + kFileHeaderSize;
  const uint16_t magic = Get16(file, opt);
  // The magic is tested before the machine, so a 64-bit image is reported as PE32+ rather than as
  // a foreign machine.
  if (magic == kMagicPe32Plus) return Fail(kPeNotPe32, why, "a PE32+ (64-bit) image; an installer stub is PE32 i386");
  if (magic != kMagicPe32) return Fail(kPeNotPe32, why, "an optional header of kind " + Hex(magic) + ", not PE32");
  const uint16_t machine = Get16(file, coff);
  if (machine != kMachineI386)
    return Fail(kPeNotI386, why, "an image for machine " + Hex(machine) + "; an installer stub is i386 (0x14C)");

  const uint16_t section_count = Get16(file, coff + 2);
  const uint16_t optional_size = Get16(file, coff + 16);
  // With at least 96 bytes declared, and the next check placing them within the file, the fixed
  // fields up to the directory count at offset 92 can be read.
  if (optional_size < kOptDirectories) return Fail(kPeNotPe, why, "a PE32 optional header too short to be one");
  if (!Within(opt, optional_size, file.size())) return Fail(kPeTruncated, why, "the file ends inside its PE header");
  const uint32_t directory_count = Get32(file, opt + 92);
  // An optional header of 224 bytes leaves 224 - 96 = 128 bytes, room for 16 directories of 8
  // bytes.
  if (directory_count > (optional_size - kOptDirectories) / 8u)
    return Fail(kPeNotPe, why, "more data directories than the optional header holds");

  image->file_header_offset = coff;
  image->optional_offset = opt;
  image->image_base = Get32(file, opt + 28);
  image->section_alignment = Get32(file, opt + 32);
  image->file_alignment = Get32(file, opt + 36);
  image->size_of_headers = Get32(file, opt + 60);
  image->symbol_table_offset = Get32(file, coff + kFileSymbolTable);
  // Powers of two, the file alignment at most 64 KiB and not above the section alignment, as
  // the loader requires; this also keeps a rewrite's padding small.
  const uint32_t fa = image->file_alignment, sa = image->section_alignment;
  // A power of two shares no bit with itself minus one: 0x200 & 0x1FF is 0. A zero section
  // alignment fails as well, being below the non-zero file alignment.
  if (fa == 0 || (fa & (fa - 1)) != 0 || fa > 0x10000 || sa < fa || (sa & (sa - 1)) != 0)
    return Fail(kPeNotPe, why, "a file alignment of " + Hex(fa) + " with a section alignment of " + Hex(sa));
  for (uint32_t i = 0; i < directory_count && i < kMaxDirectories; ++i)
    image->directories.push_back(
        {Get32(file, opt + kOptDirectories + 8 * i), Get32(file, opt + kOptDirectories + 8 * i + 4)});

  // The section table follows the declared size of the optional header, not the last directory
  // read.
  const uint32_t table = opt + optional_size;
  if (!Within(table, uint64_t{section_count} * kSectionHeaderSize, file.size()))
    return Fail(kPeTruncated, why, "the file ends inside its section table");
  for (uint32_t i = 0; i < section_count; ++i) {
    const uint32_t at = table + i * kSectionHeaderSize;
    PeSection s;
    // A name of eight characters has no terminator, so the length limit ends the loop as well as a
    // zero byte.
    for (uint32_t k = 0; k < 8 && file[at + k] != 0; ++k) s.name += static_cast<char>(file[at + k]);
    s.virtual_size = Get32(file, at + 8);
    s.virtual_address = Get32(file, at + 12);
    s.raw_size = Get32(file, at + 16);
    s.raw_offset = Get32(file, at + 20);
    s.characteristics = Get32(file, at + 36);
    s.header_offset = at;
    // A section without file data, such as one for uninitialized variables, passes whatever its
    // raw offset says.
    if (s.raw_size != 0 && !Within(s.raw_offset, s.raw_size, file.size()))
      return Fail(kPeTruncated, why, "the file ends inside the data of section " + s.name);
    image->sections.push_back(s);
  }
  return kPeOk;
}

int FindResourceSection(const PeImage& image, size_t* index, std::string* why) {
  if (image.directories.size() <= kDirResource || image.directories[kDirResource].rva == 0 ||
      image.directories[kDirResource].size == 0)
    return Fail(kPeNoResources, why, "the image has no resources (no resource directory)");
  const PeDirectory& dir = image.directories[kDirResource];
  for (size_t i = 0; i < image.sections.size(); ++i) {
    const PeSection& s = image.sections[i];
    if (s.virtual_address != dir.rva) continue;
    // The directory must fit both the extent in memory and the bytes stored in the file, as either
    // can be the smaller.
    if (dir.size > s.memory_size() || dir.size > s.raw_size)
      return Fail(kPeNoResources, why, "the resource directory is larger than its section " + s.name);
    *index = i;
    return kPeOk;
  }
  return Fail(kPeNoResources, why,
              "the resource directory (at " + Hex(dir.rva) + ") does not start a section of its own");
}

uint32_t PeChecksum(const Bytes& file, uint32_t checksum_offset) {
  uint64_t sum = 0;
  for (size_t i = 0; i < file.size(); i += 2) {
    if (i == checksum_offset || i == checksum_offset + 2) continue;
    uint32_t word = file[i];
    // In a file of odd length the last byte counts as a word with a zero high byte.
    if (i + 1 < file.size()) word |= static_cast<uint32_t>(file[i + 1]) << 8;
    sum += word;
    // The carry is folded back into the low 16 bits after each word: 0xFFFF + 0x0002 = 0x10001
    // becomes 0x0001 + 1 = 2.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  // The file length is added after the folding, so the result can exceed 16 bits.
  return static_cast<uint32_t>(sum + file.size());
}
