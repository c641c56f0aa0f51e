// InspectPackage: the layers through the engine's reader, the verdict from VerifyPackage, whose
// pass over the payload holds it for the entries: the payload is decoded once.
#include "tools/verify/package_view.h"

#include <algorithm>

#include "engine/package_layout.h"
#include "tools/verify/inspect_entries.h"
#include "tools/verify/payload_stream.h"
#include "tools/verify/verify_package.h"

namespace {

std::string N(uint32_t value) { return std::to_string(value); }

Problem ProblemOf(const Finding& f) { return {FaultId(f.fault), FindingText(f)}; }

// Whether the payload yields more than `limit` bytes; nothing past them is decoded, nothing held.
bool YieldsMoreThan(const PackageLayout& layout, uint32_t limit) {
  if (!layout.compressed && layout.stored_size != layout.header.payload_size) return false;
  PayloadStream stream(layout.stored, layout.stored_size, layout.compressed, layout.header.payload_size, nullptr,
                       false);
  const unsigned char* data;
  return stream.Skip(limit) && stream.Next(&data, 1) != 0;
}

}  // namespace

PackageView InspectPackage(const unsigned char* package, uint32_t size, uint32_t max_entries) {
  PackageView view;
  view.package_size = size;
  PackageLayout layout;
  const PayloadFault layout_fault = ReadPackageLayout(package, size, HeaderSizeRule::kAnyThatFits, &layout);
  view.has_preamble = layout.has_preamble;
  view.magic = layout.magic;
  view.format_version = layout.format_version;
  view.header_size = layout.header_size;
  view.has_header = layout.has_header;
  view.header = layout.header;
  view.stored_size = layout.stored_size;

  // A claim past what inspect holds that the stream bears out: not inspected, and the rest of
  // the stream never decoded.
  const uint32_t payload_size = layout.header.payload_size;
  const bool fits = payload_size <= kMaxInspectedPayload;
  if (layout_fault == PayloadFault::kNone && !fits && YieldsMoreThan(layout, kMaxInspectedPayload)) {
    view.not_inspected = "payload_size is " + N(payload_size) + " bytes and the stream yields more than the " +
                         N(kMaxInspectedPayload) + " inspect holds in memory; selfpatch verify checks it as a stream";
    return view;
  }

  // The verdict's pass holds the payload. A header the installer skips past but no package is
  // written with stops the verdict before the payload; inspect still shows what it holds.
  HeldPayload held;
  const PackageVerdict verdict = VerifyPackage(package, size, nullptr, fits ? &held : nullptr);
  if (held.held()) {
    view.computed_md5 = verdict.computed_md5;
  } else if (layout_fault == PayloadFault::kNone && fits && verdict.fault.fault == PayloadFault::kHeaderSize &&
             (layout.compressed || layout.stored_size == payload_size)) {
    uint32_t trailing = 0;
    HoldPayload(layout.stored, layout.stored_size, layout.compressed, payload_size, nullptr, &held, &view.computed_md5,
                &trailing);
  }
  view.has_payload = held.held();

  view.fault = verdict.fault.fault;
  if (!verdict.well_formed()) view.errors.push_back(ProblemOf(verdict.fault));
  for (const Finding& w : verdict.warnings) view.warnings.push_back(ProblemOf(w));

  if (view.has_payload) {
    view.digest_matches = std::equal(view.computed_md5.begin(), view.computed_md5.end(), layout.header.payload_md5);
    // The entries are shown even when the digest failed: they tell what the payload holds.
    InspectEntries(held.data, payload_size, max_entries, &view);
  }
  return view;
}
