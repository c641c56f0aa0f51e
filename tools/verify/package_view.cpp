// InspectPackage: the layers through the engine's reader, the payload through PayloadStream,
// the verdict from VerifyPackage.
#include "tools/verify/package_view.h"

#include <algorithm>

#include "engine/package_layout.h"
#include "tools/verify/inspect_entries.h"
#include "tools/verify/payload_stream.h"
#include "tools/verify/verify_package.h"

namespace {

constexpr size_t kFirstHold = size_t{1} << 20;

std::string N(uint32_t value) { return std::to_string(value); }

Problem ProblemOf(const Finding& f) { return {FaultId(f.fault), FindingText(f)}; }

enum class Held { kWhole, kUnreadable, kOverLimit };

// The uncompressed payload in `out`, whole; at most kMaxInspectedPayload bytes are held. A
// payload that cannot be read whole is left to the verdict to explain.
Held HoldPayload(const PackageLayout& layout, std::vector<unsigned char>* out, Digest* digest) {
  const uint32_t payload_size = layout.header.payload_size;
  if (!layout.compressed && layout.stored_size != payload_size) return Held::kUnreadable;
  PayloadStream stream(layout.stored, layout.stored_size, layout.compressed, payload_size, nullptr);
  const size_t keep = std::min<uint32_t>(payload_size, kMaxInspectedPayload);
  for (;;) {
    const unsigned char* data;
    const size_t got = stream.Next(&data, keep - out->size());
    if (got == 0) break;
    if (out->capacity() - out->size() < got)  // grows by doubling, never past what is kept
      out->reserve(std::min(keep, std::max({kFirstHold, out->capacity() * 2, out->size() + got})));
    out->insert(out->end(), data, data + got);
  }
  if (out->size() == keep && keep < payload_size) {
    const unsigned char* data;
    return stream.Next(&data, 1) != 0 ? Held::kOverLimit : Held::kUnreadable;
  }
  if (!stream.Finish()) return Held::kUnreadable;
  *digest = stream.digest();
  return Held::kWhole;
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

  // The payload first: one that yields more than inspect holds is left before the verdict
  // streams all of it.
  std::vector<unsigned char> payload;
  if (layout_fault == PayloadFault::kNone) {
    const Held held = HoldPayload(layout, &payload, &view.computed_md5);
    if (held == Held::kOverLimit) {
      view.not_inspected = "payload_size is " + N(layout.header.payload_size) +
                           " bytes and the stream yields more than the " + N(kMaxInspectedPayload) +
                           " inspect holds in memory; selfpatch verify checks it as a stream";
      return view;
    }
    view.has_payload = held == Held::kWhole;
  }

  const PackageVerdict verdict = VerifyPackage(package, size);
  view.fault = verdict.fault.fault;
  if (!verdict.well_formed()) view.errors.push_back(ProblemOf(verdict.fault));
  for (const Finding& w : verdict.warnings) view.warnings.push_back(ProblemOf(w));

  if (view.has_payload) {
    view.digest_matches = std::equal(view.computed_md5.begin(), view.computed_md5.end(), layout.header.payload_md5);
    // The entries are shown even when the digest failed: they tell what the payload holds.
    InspectEntries(payload.data(), layout.header.payload_size, max_entries, &view);
  }
  return view;
}
