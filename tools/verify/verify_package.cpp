// VerifyPackage: preamble and header, payload length and digest, then every entry, reported
// in the order the installer meets them.
#include "tools/verify/verify_package.h"

#include <cstring>
#include <new>

#include "engine/installer_limit.h"
#include "engine/package_layout.h"
#include "engine/version.h"
#include "platform/platform.h"
#include "tools/verify/entry_rules.h"
#include "tools/verify/payload_stream.h"

namespace {

std::string N(uint64_t value) { return std::to_string(value); }

Finding Fault(PayloadFault fault, std::string detail) {
  Finding f;
  f.fault = fault;
  f.detail = std::move(detail);
  return f;
}

// The figures behind a fault of the preamble or header.
std::string LayoutDetail(PayloadFault fault, const PackageLayout& layout, uint32_t size) {
  const uint32_t remaining = size - kPreambleSize;
  switch (fault) {
    case PayloadFault::kShortPackage:
      return "the package has " + N(size) + " bytes";
    case PayloadFault::kFormatVersion:
      return "format_version is " + N(layout.format_version);
    case PayloadFault::kShortHeader:
      return N(remaining) + " bytes follow the preamble";
    case PayloadFault::kHeaderSizePastEnd:
      return "header_size is " + N(layout.header_size) + " but " + N(remaining) + " bytes follow the preamble";
    case PayloadFault::kHeaderSize:
      return "header_size is " + N(layout.header_size) + "; the installer skips past it, packages are written with 28";
    default:
      return "";
  }
}

// False when the preamble or header breaks a rule, which is then the verdict's fault. The
// header_size the installer accepts but no package is written with is a broken rule here: the
// payload digest does not cover the preamble, so nothing else vouches for it.
bool CheckPreambleAndHeader(const unsigned char* bytes, uint32_t size, PackageVerdict* v) {
  PackageLayout layout;
  const PayloadFault fault = ReadPackageLayout(bytes, size, HeaderSizeRule::kAsWritten, &layout);
  if (layout.has_header) {
    v->has_header = true;
    v->header_size = layout.header_size;
    v->header = layout.header;
    if (v->header.base_version > kMaxVersion)
      v->warnings.push_back(Fault(PayloadFault::kBaseVersion, "base_version is " + N(v->header.base_version)));
  }
  v->stored_size = layout.stored_size;
  if (fault == PayloadFault::kNone) return true;
  v->fault = Fault(fault, LayoutDetail(fault, layout, size));
  return false;
}

// The installer's reading of a package whose header_size is not 28: it takes the header's 28
// bytes and looks for the payload after header_size bytes, so the payload stage and the entries
// are judged on the bytes found there. Returns the rule it meets first (kHeaderSize when none:
// the package applies as read so).
PayloadFault InstallerReading(const unsigned char* bytes, uint32_t size) {
  PackageLayout layout;
  if (ReadPackageLayout(bytes, size, HeaderSizeRule::kAnyThatFits, &layout) != PayloadFault::kNone)
    return PayloadFault::kHeaderSizePastEnd;  // cannot happen: the written reading took it this far
  const uint32_t payload_size = layout.header.payload_size;
  if (!layout.compressed && layout.stored_size != payload_size) return PayloadFault::kStoredSize;
  PackageVerdict read;
  PayloadStream stream(layout.stored, layout.stored_size, layout.compressed, payload_size, nullptr);
  WalkEntries(&stream, payload_size, &read);
  if (!stream.Finish()) return PayloadFault::kUnpack;
  if (std::memcmp(stream.digest().data(), layout.header.payload_md5, 16) != 0) return PayloadFault::kDigest;
  return read.installer_fault == PayloadFault::kNone ? PayloadFault::kHeaderSize : read.installer_fault;
}

}  // namespace

bool HoldPayload(const unsigned char* stored, uint32_t stored_size, bool compressed, uint32_t payload_size,
                 const VerifyProgress* progress, HeldPayload* held, Digest* digest, uint32_t* trailing) {
  if (compressed) {
    // Pages the stream never fills are never touched: a claim the stream does not bear out costs
    // address space, not memory.
    held->decoded.reset(new (std::nothrow) unsigned char[payload_size == 0 ? 1 : payload_size]);
    if (!held->decoded) return false;
  }
  PayloadStream stream(stored, stored_size, compressed, payload_size, progress);
  for (uint32_t at = 0;;) {
    const unsigned char* data;
    const size_t got = stream.Next(&data, payload_size - at);
    if (got == 0) break;
    if (compressed) std::memcpy(held->decoded.get() + at, data, got);
    at += static_cast<uint32_t>(got);
  }
  if (!stream.Finish()) {
    held->decoded.reset();
    return false;
  }
  held->data = compressed ? held->decoded.get() : stored;
  held->size = payload_size;
  *digest = stream.digest();
  *trailing = stream.trailing();
  return true;
}

namespace {

// VerifyPackage on the package as it is written (header_size 28), the entries' installer_fault
// set by their walk.
PackageVerdict VerifyAsWritten(const unsigned char* bytes, uint64_t size, const VerifyProgress& progress,
                               HeldPayload* held) {
  PackageVerdict v;
  v.package_size = size;
  if (size > UINT32_MAX) {
    v.fault = Fault(PayloadFault::kPackageTooLarge, "the package has " + N(size) + " bytes");
    return v;
  }
  if (!CheckPreambleAndHeader(bytes, static_cast<uint32_t>(size), &v)) return v;

  const uint32_t payload_size = v.header.payload_size;
  const bool compressed = (v.header.flags & kFlagCompressed) != 0;
  if (!compressed && v.stored_size != payload_size) {
    v.fault = Fault(PayloadFault::kStoredSize,
                    "the stored payload has " + N(v.stored_size) + " bytes, payload_size is " + N(payload_size));
    return v;
  }

  const unsigned char* stored = bytes + kPreambleSize + v.header_size;
  Finding entry_fault;
  uint32_t trailing = 0;
  if (held != nullptr && payload_size <= kMaxHeldPayload &&
      HoldPayload(stored, v.stored_size, compressed, payload_size, &progress, held, &v.computed_md5, &trailing)) {
    // The entries walked over the held bytes; the whole files' digests taken on every core.
    held->whole_digests = DigestWholeFiles(held->data, payload_size, PlatformCoreCount());
    PayloadStream walk(held->data, payload_size, false, payload_size, nullptr, false);
    entry_fault = WalkEntries(&walk, payload_size, &v, &held->whole_digests);
  } else {
    // One pass: the entries are walked as the payload streams through the digest. Their fault
    // counts only once the payload proved complete and genuine, as in the installer's order.
    PayloadStream stream(stored, v.stored_size, compressed, payload_size, &progress);
    entry_fault = WalkEntries(&stream, payload_size, &v);
    if (!stream.Finish()) {
      v.fault = Fault(PayloadFault::kUnpack, stream.failure());
      return v;
    }
    v.computed_md5 = stream.digest();
    trailing = stream.trailing();
  }
  if (trailing != 0)
    v.warnings.push_back(Fault(PayloadFault::kTrailingBytes, N(trailing) + " bytes follow the stream"));
  v.has_payload = true;
  if (std::memcmp(v.computed_md5.data(), v.header.payload_md5, 16) != 0) {
    v.fault = Fault(PayloadFault::kDigest, "");
    return v;
  }
  v.fault = entry_fault;
  return v;
}

}  // namespace

const char* FileStatusId(FileStatus status) {
  switch (status) {
    case FileStatus::kOk:
      return "ok";
    case FileStatus::kMissing:
      return "missing";
    case FileStatus::kDiffers:
      return "differs";
    case FileStatus::kWouldFail:
      return "would-fail";
  }
  return "?";
}

std::string FindingText(const Finding& f) {
  std::string text = DescribeFault(f.fault);
  if (!f.detail.empty()) text += ": " + f.detail;
  if (f.site.has_entry)
    text += " (entry " + N(f.site.entry_index) + " at payload offset " + N(f.site.entry_offset) +
            (f.site.has_block ? ", block " + N(f.site.block_index) : std::string()) + ")";
  return text;
}

PackageVerdict VerifyPackage(const unsigned char* bytes, uint64_t size, const VerifyProgress& progress,
                             HeldPayload* held) {
  PackageVerdict v = VerifyAsWritten(bytes, size, progress, held);
  // Past 4 GiB - 1 no installer holds it either way, and that fault says so.
  if (const std::string note = InstallerLimitNote(size);
      !note.empty() && v.fault.fault != PayloadFault::kPackageTooLarge)
    v.warnings.push_back(Fault(PayloadFault::kOverInstallerLimit, note));
  switch (v.fault.fault) {
    case PayloadFault::kHeaderSize:
      v.installer_fault = InstallerReading(bytes, static_cast<uint32_t>(size));
      break;
    case PayloadFault::kPackageTooLarge:
    case PayloadFault::kShortPackage:
    case PayloadFault::kBadMagic:
    case PayloadFault::kFormatVersion:
    case PayloadFault::kShortHeader:
    case PayloadFault::kHeaderSizePastEnd:
    case PayloadFault::kStoredSize:
    case PayloadFault::kUnpack:
    case PayloadFault::kDigest:
      v.installer_fault = v.fault.fault;
      break;
    default:  // the entries' walk found it
      break;
  }
  return v;
}
