// The package's one reader of its preamble and header: where the payload lies and how it is
// stored, or the first rule of the preamble and header that the bytes break.
//
// The installer, `apply`, `inspect`, `verify` and the fuzz sandbox all read a package through
// ReadPackageLayout, so that each fault of the outer layers is found in one place and in the
// installer's order: short package, magic, format_version, short header, header_size past the
// end. Only the bytes given are read; the payload itself is not looked at.
#pragma once

#include <cstdint>

#include "engine/package_faults.h"
#include "engine/package_format.h"

// How header_size is judged. The installer takes any header_size that fits in the package (the
// header is always read from the 28 bytes at offset 8, the payload starts after header_size
// bytes); packages are only ever written with 28, so the tools that judge a package hold it to
// that.
enum class HeaderSizeRule {
  kAnyThatFits,  // the installer's reading
  kAsWritten,    // header_size must be 28 (kHeaderSize), else PayloadFault::kHeaderSize
};

// What the preamble and header say. Fields are filled as far as the bytes go: the preamble's
// once has_preamble, the header's and the payload's once has_header.
struct PackageLayout {
  bool has_preamble = false;  // at least 8 bytes
  uint32_t magic = 0;
  uint16_t format_version = 0;
  uint16_t header_size = 0;

  bool has_header = false;  // magic and format_version right, 28 header bytes present
  PackageHeader header{};

  // Valid when ReadPackageLayout returned kNone, or kHeaderSize (the payload is then located as
  // the installer locates it).
  const unsigned char* stored = nullptr;  // package offset 8 + header_size
  uint32_t stored_size = 0;               // from there to the end of the package
  bool compressed = false;                // flags bit 0
};

// Reads the `size` bytes at `package`. Returns kNone, or the first broken rule: kShortPackage,
// kBadMagic, kFormatVersion, kShortHeader, kHeaderSizePastEnd, and with kAsWritten also
// kHeaderSize, which is found last, with the payload located.
PayloadFault ReadPackageLayout(const unsigned char* package, uint32_t size, HeaderSizeRule rule, PackageLayout* layout);
