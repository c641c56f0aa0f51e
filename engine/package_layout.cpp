// ReadPackageLayout: the preamble and header in the installer's order.
#include "engine/package_layout.h"

// Each length check comes before the reads that rely on it, and whatever was read before a fault
// stays in the layout for the caller.
PayloadFault ReadPackageLayout(const unsigned char* package, uint32_t size, HeaderSizeRule rule,
                               PackageLayout* layout) {
  *layout = PackageLayout{};
  if (size < kPreambleSize) return PayloadFault::kShortPackage;
  layout->has_preamble = true;
  // Filled in before being judged, so a package refused for its magic or version still shows the
  // values found.
  layout->magic = ReadU32(package + kMagicAt);
  layout->format_version = ReadU16(package + kFormatVersionAt);
  layout->header_size = ReadU16(package + kHeaderSizeAt);
  if (layout->magic != kPackageMagic) return PayloadFault::kBadMagic;
  if (layout->format_version != kFormatVersion) return PayloadFault::kFormatVersion;

  // Cannot wrap: size is at least kPreambleSize here.
  const uint32_t remaining = size - kPreambleSize;
  if (remaining < kHeaderSize) return PayloadFault::kShortHeader;
  layout->has_header = true;
  layout->header = ReadPackageHeader(package + kPreambleSize);
  if (remaining < layout->header_size) return PayloadFault::kHeaderSizePastEnd;

  layout->stored = package + kPreambleSize + layout->header_size;
  // Cannot wrap after the check above: a 40-byte package leaves 32 after the preamble, so
  // header_size 28 gives 4 stored bytes, 32 gives none, and 33 was refused.
  layout->stored_size = remaining - layout->header_size;
  layout->compressed = (layout->header.flags & kFlagCompressed) != 0;
  if (rule == HeaderSizeRule::kAsWritten && layout->header_size != kHeaderSize) return PayloadFault::kHeaderSize;
  return PayloadFault::kNone;
}
