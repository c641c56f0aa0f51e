// MakePeFixture, InstallerLikeResources and StringBlockOf.
#include "tests/support/pe_fixture.h"

#include "tools/pe/pe_image.h"
#include "tools/pe/string_block.h"

namespace {

// Builds a PE32 image in one zero-filled buffer, writing just the header fields and sections the
// tests need. A resource list is first serialized for the address of .rsrc, then wrapped by the
// same code that takes a ready-made section. That code works out sizes and offsets, fills headers
// and sections, and sets the checksum last, over the finished bytes. Helpers supply sample
// resources and string blocks as input.
constexpr uint32_t kImageBase = 0x400000;
constexpr uint32_t kSectionAlignment = 0x1000, kFileAlignment = 0x200;
// Offsets in the file: the PE signature and COFF header take 4 + 20 bytes, so the optional header
// starts at 0x98 and the section table at 0x98 + 224 = 0x178. Three section headers of 40 bytes
// end at 0x1F0, well within kHeadersSize.
constexpr uint32_t kPe = 0x80, kOptional = kPe + 24, kOptionalSize = 224, kTable = kOptional + kOptionalSize;
constexpr uint32_t kHeadersSize = 0x400;
constexpr uint32_t kTextRva = 0x1000, kRsrcRva = 0x2000;

// Fills the section header number `index`, from 0. The fields not written keep the zeros of the
// new image. A name has 8 bytes and needs no terminator when it fills them; a longer one would run
// into the virtual size.
void PutSection(Bytes* image, int index, const char* name, uint32_t virtual_size, uint32_t rva, uint32_t raw_size,
                uint32_t raw_offset, uint32_t characteristics) {
  const uint32_t at = kTable + 40 * index;
  for (int i = 0; name[i] != 0; ++i) (*image)[at + i] = static_cast<unsigned char>(name[i]);
  Put32(image, at + 8, virtual_size);
  Put32(image, at + 12, rva);
  Put32(image, at + 16, raw_size);
  Put32(image, at + 20, raw_offset);
  Put32(image, at + 36, characteristics);
}

}  // namespace

Bytes MakePeFixture(const ResourceList& resources, const PeFixtureOptions& options) {
  // The section's data entries hold addresses relative to the image, not to the section, so it
  // must be written for the same address at which it is then placed.
  return MakePeFixtureWithSection(WriteResources(resources, kRsrcRva), options);
}

Bytes MakePeFixtureWithSection(const Bytes& rsrc, const PeFixtureOptions& options) {
  // Sizes in the file round up to 0x200, addresses in memory to 0x1000. For a section of 0x1234
  // bytes, rsrc_raw is 0x1400 and reloc_rva is 0x4000, while the raw data of .text, .rsrc and
  // .reloc starts at 0x400, 0x600 and 0x1A00.
  const uint32_t rsrc_raw = static_cast<uint32_t>(AlignUp(rsrc.size(), kFileAlignment));
  const uint32_t reloc_rva = static_cast<uint32_t>(AlignUp(kRsrcRva + rsrc.size(), kSectionAlignment));
  const uint32_t text_raw_offset = kHeadersSize, rsrc_raw_offset = text_raw_offset + kFileAlignment;
  const uint32_t reloc_raw_offset = rsrc_raw_offset + rsrc_raw;
  // Must agree with the number of PutSection calls below, as the header's count tells a reader how
  // many table entries to take.
  const int sections = options.relocations ? 3 : 2;

  Bytes image(kHeadersSize + kFileAlignment + rsrc_raw + (options.relocations ? kFileAlignment : 0), 0);
  image[0] = 'M';
  image[1] = 'Z';
  Put32(&image, 0x3C, kPe);
  Put32(&image, kPe, 0x00004550);
  Put16(&image, kPe + 4, 0x14C);
  Put16(&image, kPe + 6, static_cast<uint16_t>(sections));
  Put16(&image, kPe + 20, kOptionalSize);
  Put16(&image, kPe + 22, 0x102);  // executable, 32-bit
  Put16(&image, kOptional, 0x10B);
  Put32(&image, kOptional + 16, kTextRva);  // entry point
  Put32(&image, kOptional + 28, kImageBase);
  Put32(&image, kOptional + 32, kSectionAlignment);
  Put32(&image, kOptional + 36, kFileAlignment);
  // The image's size in memory, a multiple of the section alignment: .reloc adds one page of
  // 0x1000, and without it the image ends where .reloc would have begun.
  const uint32_t image_end = options.relocations ? reloc_rva + kSectionAlignment : reloc_rva;
  Put32(&image, kOptional + 56, image_end);
  Put32(&image, kOptional + 60, kHeadersSize);
  Put16(&image, kOptional + 68, 2);  // GUI
  // Sixteen data directories of 8 bytes after the first 96 bytes make up the 224 of kOptionalSize.
  // Each is an address followed by a size.
  Put32(&image, kOptional + 92, 16);
  Put32(&image, kOptional + 96 + 8 * kDirResource, kRsrcRva);
  Put32(&image, kOptional + 96 + 8 * kDirResource + 4, static_cast<uint32_t>(rsrc.size()));

  // .text: one absolute address at +0x10, pointing at +0x20 or into the resources.
  PutSection(&image, 0, ".text", 0x100, kTextRva, kFileAlignment, text_raw_offset, 0x60000020);
  // The value includes the image base, which is why it needs a relocation: 0x401020 within .text,
  // or 0x402004 within .rsrc.
  Put32(&image, text_raw_offset + 0x10, kImageBase + (options.pointer_into_resources ? kRsrcRva + 4 : kTextRva + 0x20));
  PutSection(&image, 1, ".rsrc", static_cast<uint32_t>(rsrc.size()), kRsrcRva, rsrc_raw, rsrc_raw_offset, 0xC0000040);
  std::copy(rsrc.begin(), rsrc.end(), image.begin() + rsrc_raw_offset);
  if (options.relocations) {
    PutSection(&image, 2, ".reloc", 12, reloc_rva, kFileAlignment, reloc_raw_offset, 0x42000040);
    Put32(&image, reloc_raw_offset, kTextRva);  // block for the page of .text
    // The block's size counts its own 8-byte header and the two 2-byte entries, the second of
    // which pads the block to a multiple of 4.
    Put32(&image, reloc_raw_offset + 4, 12);
    Put16(&image, reloc_raw_offset + 8, 0x3010);  // HIGHLOW at +0x10
    Put16(&image, reloc_raw_offset + 10, 0);      // padding
    Put32(&image, kOptional + 96 + 8 * kDirBaseReloc, reloc_rva);
    Put32(&image, kOptional + 96 + 8 * kDirBaseReloc + 4, 12);
  }
  // Has to stay the last write: a later change to the image would leave the checksum stale.
  Put32(&image, kOptional + kOptCheckSum, PeChecksum(image, kOptional + kOptCheckSum));
  return image;
}

Bytes StringBlockOf(const std::vector<std::u16string>& strings) {
  // Sixteen zero length words, that is, sixteen empty strings; those not given stay empty.
  Bytes block(2 * kStringsPerBlock, 0);
  for (unsigned i = 0; i < strings.size(); ++i) SetBlockString(&block, i, strings[i]);
  return block;
}

ResourceList InstallerLikeResources(const std::u16string& default_dir, const std::u16string& game_id) {
  auto make = [](uint16_t type, uint16_t name, uint16_t language, Bytes data) {
    Resource r;
    r.type = ResourceKey::Number(type);
    r.name = ResourceKey::Number(name);
    r.language = language;
    r.data = std::move(data);
    return r;
  };
  Bytes icon(4264), dialog(352);
  // Bytes that depend on their position, and differ between the two resources, so that shifted or
  // swapped data compares unequal.
  for (size_t i = 0; i < icon.size(); ++i) icon[i] = static_cast<unsigned char>(i * 7);
  for (size_t i = 0; i < dialog.size(); ++i) dialog[i] = static_cast<unsigned char>(i * 13 + 1);
  const std::string manifest = "<assembly manifestVersion=\"1.0\">\r\n</assembly>";
  // Ordered by type number, as a resource directory sorts its entries: 3, 5, 6, 14, 24.
  return {make(kRtIcon, 1, 2052, icon), make(kRtDialog, 101, 2052, dialog),
          make(kRtString, 1, 2052, StringBlockOf({default_dir, game_id})), make(kRtGroupIcon, 103, 2052, Bytes(20, 1)),
          make(kRtManifest, 1, 1033, Bytes(manifest.begin(), manifest.end()))};
}
