// InspectPackage: preamble, header, payload and digest, in the installer's order.
#include "tools/cli/package_view.h"

#include <cstdio>
#include <cstring>

#include "engine/md5.h"
#include "engine/package_check.h"
#include "tools/cli/inspect_entries.h"
#include "tools/cli/unpack.h"

namespace {

// Checks a package in memory from front to back and gathers what it finds in a PackageView.
// ReadPreambleAndHeader fills the fixed fields and stored_size, and InspectPackage uses them to
// locate the payload, unpack it if compressed, compare its digest and hand it to InspectEntries. A
// broken preamble, header, length or stream ends the work early with what was gathered so far;
// warnings and a wrong digest let it go on.
constexpr uint32_t kMaxVersion = 999999999;  // 999.999.999

void AddError(PackageView* view, const char* rule, const std::string& message) {
  view->errors.push_back({rule, message});
}

std::string N(uint32_t value) { return std::to_string(value); }

// False when the preamble or header is broken, so that nothing after it can be located.
bool ReadPreambleAndHeader(const unsigned char* package, uint32_t size, PackageView* view) {
  if (size < kPreambleSize) {
    AddError(view, FaultId(PayloadFault::kShortPackage),
             "the package has " + N(size) + " bytes, fewer than the 8-byte preamble");
    return false;
  }
  // Set before the magic is compared, so a view refused for its magic or version still carries the
  // values that were read.
  view->has_preamble = true;
  view->magic = ReadU32(package);
  view->format_version = ReadU16(package + 4);
  view->header_size = ReadU16(package + 6);
  if (view->magic != kPackageMagic) {
    AddError(view, FaultId(PayloadFault::kBadMagic), "the package does not begin with \"MXUD\"");
    return false;
  }
  if (view->format_version != kFormatVersion) {
    AddError(view, FaultId(PayloadFault::kFormatVersion), "format_version is " + N(view->format_version) + ", not 1");
    return false;
  }
  const uint32_t remaining = size - kPreambleSize;
  if (remaining < kHeaderSize) {
    AddError(view, FaultId(PayloadFault::kShortHeader),
             N(remaining) + " bytes follow the preamble, fewer than the 28 header bytes");
    return false;
  }
  view->has_header = true;
  view->header = ReadPackageHeader(package + kPreambleSize);
  // A different header_size is only a warning because the payload is located by the declared
  // value: with 32 it starts at byte 8 + 32 = 40, while the fields still come from the first 28
  // header bytes.
  if (view->header_size != kHeaderSize)
    AddWarning(view, FaultId(PayloadFault::kHeaderSize),
               "header_size is " + N(view->header_size) + "; packages are written with 28");
  if (view->header.base_version > kMaxVersion)
    AddWarning(view, FaultId(PayloadFault::kBaseVersion),
               "base_version " + N(view->header.base_version) + " is no version a.b.c");
  // Must come before the subtraction below, which is unsigned and would wrap to a huge
  // stored_size. A 100-byte package has 92 bytes remaining: header_size 28 leaves 64, while 93 is
  // refused here.
  if (remaining < view->header_size) {
    AddError(view, FaultId(PayloadFault::kHeaderSizePastEnd),
             "header_size is " + N(view->header_size) + " but only " + N(remaining) + " bytes follow the preamble");
    return false;
  }
  view->stored_size = remaining - view->header_size;
  return true;
}

}  // namespace

PackageView InspectPackage(const unsigned char* package, uint32_t size, uint32_t max_entries) {
  PackageView view;
  view.package_size = size;
  if (!ReadPreambleAndHeader(package, size, &view)) return view;

  const unsigned char* stored = package + kPreambleSize + view.header_size;
  const uint32_t payload_size = view.header.payload_size;
  Unpacked unpacked;
  // Points into the caller's package or, after unpacking, into the buffer of `unpacked`, which is
  // declared outside the branch so that it outlives the uses below.
  const unsigned char* payload = stored;
  if (view.header.flags & kFlagCompressed) {
    unpacked = UnpackPayload(stored, view.stored_size, payload_size, kMaxInspectedPayload);
    // Tested before ok, which is false here too: stopping at the holding limit does not prove the
    // package wrong, so it fills not_inspected instead of adding an error.
    if (unpacked.over_limit) {
      view.not_inspected = "payload_size is " + N(payload_size) + " bytes and the stream yields more than the " +
                           N(kMaxInspectedPayload) + " inspect holds in memory; selfpatch verify checks it as a stream";
      return view;
    }
    if (!unpacked.ok) {
      AddError(&view, FaultId(PayloadFault::kUnpack), unpacked.failure);
      return view;
    }
    if (unpacked.trailing != 0)
      AddWarning(&view, FaultId(PayloadFault::kTrailingBytes),
                 N(unpacked.trailing) + " bytes after the end of the bzip2 stream are ignored");
    payload = unpacked.payload.data();
  } else if (view.stored_size != payload_size) {
    // Equality is required before going on, because the digest and the entry walk below take
    // payload_size, not stored_size, as the length to read.
    AddError(&view, FaultId(PayloadFault::kStoredSize),
             "the stored payload has " + N(view.stored_size) + " bytes, payload_size is " + N(payload_size));
    return view;
  }

  view.has_payload = true;
  Md5Digest(payload, payload_size, view.computed_md5.data());
  view.digest_matches = std::memcmp(view.computed_md5.data(), view.header.payload_md5, 16) == 0;
  if (!view.digest_matches)
    AddError(&view, FaultId(PayloadFault::kDigest), "the payload's MD5 digest differs from payload_md5");

  // The entries are shown even when the digest failed: they tell what the payload holds.
  InspectEntries(payload, payload_size, max_entries, &view);
  return view;
}
