// VerifyPackage: preamble and header, payload length and digest, then every entry, reported
// in the order the installer meets them.
#include "tools/verify/verify_package.h"

#include <cstring>

#include "tools/verify/entry_rules.h"
#include "tools/verify/payload_stream.h"

namespace {

constexpr uint32_t kMaxVersion = 999999999;  // 999.999.999

std::string N(uint64_t value) { return std::to_string(value); }

Finding Fault(PayloadFault fault, std::string detail) {
  Finding f;
  f.fault = fault;
  f.detail = std::move(detail);
  return f;
}

// False when the preamble or header breaks a rule, which is then the verdict's fault.
bool CheckPreambleAndHeader(const unsigned char* bytes, uint32_t size, PackageVerdict* v) {
  if (size < kPreambleSize) {
    v->fault = Fault(PayloadFault::kShortPackage, "the package has " + N(size) + " bytes");
    return false;
  }
  if (ReadU32(bytes) != kPackageMagic) {
    v->fault = Fault(PayloadFault::kBadMagic, "");
    return false;
  }
  const uint16_t format_version = ReadU16(bytes + 4);
  if (format_version != kFormatVersion) {
    v->fault = Fault(PayloadFault::kFormatVersion, "format_version is " + N(format_version));
    return false;
  }
  const uint32_t remaining = size - kPreambleSize;
  if (remaining < kHeaderSize) {
    v->fault = Fault(PayloadFault::kShortHeader, N(remaining) + " bytes follow the preamble");
    return false;
  }
  v->has_header = true;
  v->header_size = ReadU16(bytes + 6);
  v->header = ReadPackageHeader(bytes + kPreambleSize);
  if (v->header.base_version > kMaxVersion)
    v->warnings.push_back(Fault(PayloadFault::kBaseVersion, "base_version is " + N(v->header.base_version)));
  if (remaining < v->header_size) {
    v->fault = Fault(PayloadFault::kHeaderSizePastEnd,
                     "header_size is " + N(v->header_size) + " but " + N(remaining) + " bytes follow the preamble");
    return false;
  }
  v->stored_size = remaining - v->header_size;
  if (v->header_size != kHeaderSize) {
    v->fault = Fault(PayloadFault::kHeaderSize, "header_size is " + N(v->header_size));
    return false;
  }
  return true;
}

}  // namespace

PackageVerdict VerifyPackage(const unsigned char* bytes, uint64_t size, const VerifyProgress& progress) {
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

  // One pass: the entries are walked as the payload streams through the digest. Their fault
  // counts only once the payload proved complete and genuine, as in the installer's order.
  PayloadStream stream(bytes + kPreambleSize + v.header_size, v.stored_size, compressed, payload_size, &progress);
  const Finding entry_fault = WalkEntries(&stream, payload_size, &v);
  if (!stream.Finish()) {
    v.fault = Fault(PayloadFault::kUnpack, stream.failure());
    return v;
  }
  if (stream.trailing() != 0)
    v.warnings.push_back(Fault(PayloadFault::kTrailingBytes, N(stream.trailing()) + " bytes follow the stream"));
  v.has_payload = true;
  v.computed_md5 = stream.digest();
  if (std::memcmp(v.computed_md5.data(), v.header.payload_md5, 16) != 0) {
    v.fault = Fault(PayloadFault::kDigest, "");
    return v;
  }
  v.fault = entry_fault;
  return v;
}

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
